// The text of a workbook: each sheet under "## name", one tab-separated line per non-empty row, bounded in
// sheets, rows, columns and total text, so a small hostile file cannot make the reader build huge rows.

import { cutUnits } from "@/records/text-cut";
import type { CappedText } from "./capped-text";
import { MAX_SHEET_COLUMNS, MAX_SHEET_ROWS, MAX_SHEETS } from "./limits";
import type { Pacer } from "./pace";
import type { ZipArchive } from "./zip-reader";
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

/**
 * A value with its runs of tabs and line breaks made one space, cut at `limit`: no cell can show more than
 * the whole text may hold. Only as much of a huge value is flattened as the cut needs.
 */
function fitCell(value: string, limit: number): string {
  for (let take = limit; ; take *= 2) {
    const part = cutUnits(value, take);
    const flat = part.replace(/[\t\r\n]+/g, " ");
    if (part.length === value.length || flat.length > limit) return cutUnits(flat, limit);
  }
}

function cellValue(attrs: string, inner: string, shared: readonly string[], limit: number): string {
  const type = xmlAttribute(attrs, "t");
  if (type === "inlineStr") return fitCell(xmlElementText(inner, "t"), limit);
  const first = xmlElements(inner, "v")[0];
  const v = first && !first.selfClosed ? decodeXmlEntities(first.inner) : "";
  if (type === "s") return shared[Number(v)] ?? "";
  if (type === "b") return v === "1" ? "TRUE" : "FALSE";
  return fitCell(v, limit);
}

function rowText(row: string, shared: readonly string[], limit: number): string | null {
  const cells: string[] = [];
  let length = 0;
  for (const cell of eachXmlElement(row, "c")) {
    const column = columnIndex(xmlAttribute(cell.attrs, "r"));
    if (column === null) continue;
    while (cells.length < column) cells.push("");
    cells[column] = cellValue(cell.attrs, cell.inner, shared, limit);
    // Past the limit the row is cut anyway: the cells after it cannot change the text.
    length += cells[column].length + 1;
    if (length > limit) break;
  }
  return cells.some((value) => value !== "") ? cells.join("\t") : null;
}

/** Each shared string flattened and cut once, however many cells point at it. */
async function sharedStrings(archive: ZipArchive, limit: number, pacer: Pacer): Promise<string[]> {
  const strings: string[] = [];
  for (const si of eachXmlElement((await archive.text("xl/sharedStrings.xml")) ?? "", "si")) {
    if (pacer.due()) await pacer.pause();
    strings.push(fitCell(xmlElementText(si.inner, "t"), limit));
  }
  return strings;
}

export async function xlsxText(archive: ZipArchive, out: CappedText, pacer: Pacer, cellLimit: number): Promise<void> {
  const shared = await sharedStrings(archive, cellLimit, pacer);
  let first = true;
  for (const sheet of (await sheetsOf(archive)).slice(0, MAX_SHEETS)) {
    if (out.full || archive.totalReached) break;
    if (pacer.due(true)) await pacer.pause();
    const xml = await archive.text(sheet.part);
    if (!xml) continue;
    if (!first) out.push("\n\n");
    first = false;
    out.push(`## ${sheet.name}`);
    let kept = 0;
    for (const row of eachXmlElement(xml, "row")) {
      if (out.full) return;
      if (pacer.due()) await pacer.pause();
      const text = row.selfClosed ? null : rowText(row.inner, shared, cellLimit);
      if (text === null) continue;
      if (kept === MAX_SHEET_ROWS) {
        out.push(`\n${SHEET_CUT_LINE}`);
        break;
      }
      out.push(`\n${text}`);
      kept++;
    }
  }
}
