// The text of a workbook: each sheet under "## name", one tab-separated line per non-empty row, bounded in
// sheets, rows, columns and total text, so a small hostile file cannot make the page build huge rows.

import { MAX_ATTACHMENT_TEXT_CHARS, MAX_SHEET_COLUMNS, MAX_SHEET_ROWS, MAX_SHEETS } from "./limits";
import { ZipArchive } from "./zip-reader";
import { decodeXmlEntities, eachXmlElement, numberedParts, xmlAttribute, xmlElementText, xmlElements } from "./xml-text";

export const SHEET_CUT_LINE = `[more than ${MAX_SHEET_ROWS} rows; rest left out]`;

/**
 * The column of a cell reference such as "C7" (A = 0). References beyond the last column a sheet can
 * have give null; the count stops there, so many letters cost nothing.
 */
export function columnIndex(reference: string | null): number | null {
  if (reference === null) return 0;
  let column = 0;
  for (const char of reference) {
    const code = char.toUpperCase().charCodeAt(0);
    if (code < 65 || code > 90) break;
    column = column * 26 + (code - 64);
    if (column > MAX_SHEET_COLUMNS) return null;
  }
  return Math.max(0, column - 1);
}

interface Sheet {
  name: string;
  part: string;
}

async function sheetsOf(archive: ZipArchive): Promise<Sheet[]> {
  const targets = new Map<string, string>();
  for (const rel of xmlElements((await archive.text("xl/_rels/workbook.xml.rels")) ?? "", "Relationship")) {
    const id = xmlAttribute(rel.attrs, "Id");
    const target = xmlAttribute(rel.attrs, "Target");
    if (id === null || target === null) continue;
    targets.set(id, target.startsWith("/") ? target.slice(1) : `xl/${target}`);
  }
  const sheets: Sheet[] = [];
  for (const sheet of xmlElements((await archive.text("xl/workbook.xml")) ?? "", "sheet")) {
    const name = xmlAttribute(sheet.attrs, "name");
    const id = xmlAttribute(sheet.attrs, "r:id");
    const part = id === null ? undefined : targets.get(id);
    if (name !== null && part !== undefined) sheets.push({ name, part });
  }
  if (sheets.length > 0) return sheets;
  return numberedParts(archive.names, "xl/worksheets", "sheet").map((part, i) => ({ name: `Sheet${i + 1}`, part }));
}

function cellValue(attrs: string, inner: string, shared: readonly string[]): string {
  const type = xmlAttribute(attrs, "t");
  let value: string;
  if (type === "inlineStr") value = xmlElementText(inner, "t");
  else {
    const first = xmlElements(inner, "v")[0];
    const v = first && !first.selfClosed ? decodeXmlEntities(first.inner) : "";
    if (type === "s") value = shared[Number(v)] ?? "";
    else if (type === "b") value = v === "1" ? "TRUE" : "FALSE";
    else value = v;
  }
  return value.replace(/[\t\r\n]+/g, " ");
}

function rowText(row: string, shared: readonly string[]): string | null {
  const cells: string[] = [];
  for (const cell of eachXmlElement(row, "c")) {
    const column = columnIndex(xmlAttribute(cell.attrs, "r"));
    if (column === null) continue;
    while (cells.length < column) cells.push("");
    cells[column] = cellValue(cell.attrs, cell.inner, shared);
  }
  return cells.some((value) => value !== "") ? cells.join("\t") : null;
}

export async function xlsxText(archive: ZipArchive): Promise<string> {
  const shared = xmlElements((await archive.text("xl/sharedStrings.xml")) ?? "", "si").map((si) => xmlElementText(si.inner, "t"));
  const blocks: string[] = [];
  let total = 0;
  for (const sheet of (await sheetsOf(archive)).slice(0, MAX_SHEETS)) {
    if (total >= MAX_ATTACHMENT_TEXT_CHARS) break;
    const xml = await archive.text(sheet.part);
    if (!xml) continue;
    const lines = [`## ${sheet.name}`];
    let kept = 0;
    for (const row of eachXmlElement(xml, "row")) {
      if (total >= MAX_ATTACHMENT_TEXT_CHARS) break;
      const text = row.selfClosed ? null : rowText(row.inner, shared);
      if (text === null) continue;
      if (kept === MAX_SHEET_ROWS) {
        lines.push(SHEET_CUT_LINE);
        break;
      }
      lines.push(text);
      kept++;
      total += text.length + 1;
    }
    blocks.push(lines.join("\n"));
  }
  return blocks.join("\n\n").trim();
}
