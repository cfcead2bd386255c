// Excel workbooks: one sheet of inline strings and numbers, no shared strings and no styles.

import { contentTypesXml, el, escapeXml, R_NS, relationshipsXml, xmlPart } from "./xml";
import { textEntry, writeStoredZip } from "./zip";

const MAIN_NS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
export const MAX_XLSX_ROWS = 10_000;
export const MAX_XLSX_CELLS = 256;

/** A, B, … Z, AA, AB, …: bijective base 26 of the 1-based column number. */
export function columnLetters(column: number): string {
  let letters = "";
  for (let n = column; n > 0; n = Math.floor((n - 1) / 26)) letters = String.fromCharCode(65 + ((n - 1) % 26)) + letters;
  return letters;
}

const NUMBER = /^-?\$?(?:0|[1-9]\d{0,2}(?:,\d{3})+|[1-9]\d*)(?:\.\d+)?$/;

/**
 * The number a cell's text stands for, as text for the value element, or null when the cell stays text:
 * currency and thousands separators are read, but leading zeros, percentages, exponents and anything
 * that would lose digits in a double (more than 15 significant digits) are kept as written.
 */
export function numericCellValue(text: string): string | null {
  const trimmed = text.trim();
  // Every number starts with a digit, "-" or "$": most text cells are turned away by their first character.
  const first = trimmed.charCodeAt(0);
  if (!((first >= 48 && first <= 57) || first === 45 || first === 36) || !NUMBER.test(trimmed)) return null;
  const value = trimmed.includes("$") || trimmed.includes(",") ? trimmed.replace(/[$,]/g, "") : trimmed;
  let significant = 0;
  for (let i = 0; i < value.length; i++) {
    const c = value.charCodeAt(i);
    if (c >= 48 && c <= 57 && (significant > 0 || c !== 48)) significant += 1;
  }
  return significant > 15 ? null : value;
}

// Most cells hold nothing that XML escapes or drops; only those go through the full escape.
const NEEDS_ESCAPE = /[&<>"\r\x00-\x08\x0B\x0C\x0E-\x1F\uD800-\uDFFF\uFFFE\uFFFF]/;

function cellXml(text: string, ref: string): string {
  const number = text.trim() === "" ? null : numericCellValue(text);
  if (number !== null) return `<c r="${ref}"><v>${number}</v></c>`;
  return `<c r="${ref}" t="inlineStr"><is><t xml:space="preserve">${NEEDS_ESCAPE.test(text) ? escapeXml(text) : text}</t></is></c>`;
}

export function xlsxCell(text: string, column: number, row: number): string {
  return cellXml(text, `${columnLetters(column)}${row}`);
}

const LINE_BREAK = /[\r\n]/;

function longestLine(cell: string): number {
  if (!LINE_BREAK.test(cell)) return cell.length;
  let longest = 0;
  for (const line of cell.split(/\r\n|\r|\n/)) longest = Math.max(longest, line.length);
  return longest;
}

function sheetXml(rows: readonly (readonly string[])[]): string {
  const widths: number[] = [];
  for (const row of rows) {
    for (let i = 0; i < row.length; i++) widths[i] = Math.max(widths[i] ?? 10, Math.min(60, longestLine(row[i]) + 2));
  }
  const cols =
    widths.length === 0 ? "" : `<cols>${widths.map((width, i) => el("col", { min: i + 1, max: i + 1, width, customWidth: "1" })).join("")}</cols>`;
  const letters = widths.map((_, i) => columnLetters(i + 1));
  const parts: string[] = [];
  for (let r = 0; r < rows.length; r++) {
    const row = rows[r];
    const number = r + 1;
    parts.push(`<row r="${number}">`);
    for (let c = 0; c < row.length; c++) parts.push(cellXml(row[c], `${letters[c]}${number}`));
    parts.push("</row>");
  }
  const data = parts.join("");
  return xmlPart(el("worksheet", { xmlns: MAIN_NS }, `${cols}<sheetData>${data}</sheetData>`));
}

export function buildXlsx(rows: readonly (readonly string[])[], time?: Date | number): Uint8Array {
  const kept = rows.slice(0, MAX_XLSX_ROWS).map((row) => row.slice(0, MAX_XLSX_CELLS));
  return writeStoredZip(
    [
      textEntry(
        "[Content_Types].xml",
        contentTypesXml([
          ["/xl/workbook.xml", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"],
          ["/xl/worksheets/sheet1.xml", "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"],
        ]),
      ),
      textEntry("_rels/.rels", relationshipsXml([["rId1", "officeDocument", "xl/workbook.xml"]])),
      textEntry("xl/_rels/workbook.xml.rels", relationshipsXml([["rId1", "worksheet", "worksheets/sheet1.xml"]])),
      textEntry(
        "xl/workbook.xml",
        xmlPart(el("workbook", { xmlns: MAIN_NS, "xmlns:r": R_NS }, `<sheets>${el("sheet", { name: "Sheet1", sheetId: "1", "r:id": "rId1" })}</sheets>`)),
      ),
      textEntry("xl/worksheets/sheet1.xml", sheetXml(kept)),
    ],
    time,
  );
}
