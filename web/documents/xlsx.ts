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
  if (!NUMBER.test(trimmed)) return null;
  const value = trimmed.replace(/[$,]/g, "");
  const digits = value.replace(/[-.]/g, "").replace(/^0+/, "");
  return digits.length > 15 ? null : value;
}

export function xlsxCell(text: string, column: number, row: number): string {
  const ref = `${columnLetters(column)}${row}`;
  const number = text.trim() === "" ? null : numericCellValue(text);
  if (number !== null) return `<c r="${ref}"><v>${number}</v></c>`;
  return `<c r="${ref}" t="inlineStr"><is><t xml:space="preserve">${escapeXml(text)}</t></is></c>`;
}

function sheetXml(rows: readonly (readonly string[])[]): string {
  const widths: number[] = [];
  for (const row of rows) {
    row.forEach((cell, i) => {
      let longest = 0;
      for (const line of cell.split(/\r\n|\r|\n/)) longest = Math.max(longest, line.length);
      widths[i] = Math.max(widths[i] ?? 10, Math.min(60, longest + 2));
    });
  }
  const cols =
    widths.length === 0 ? "" : `<cols>${widths.map((width, i) => el("col", { min: i + 1, max: i + 1, width, customWidth: "1" })).join("")}</cols>`;
  const data = rows.map((row, r) => `<row r="${r + 1}">${row.map((cell, c) => xlsxCell(cell, c + 1, r + 1)).join("")}</row>`).join("");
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
