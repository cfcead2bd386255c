// Rows for the CSV and spreadsheet exports, and CSV reading and writing.

import { firstMarkdownTable } from "./model";

/** Comma separated; a double quote anywhere outside quotes opens a quoted stretch; blank lines are dropped. */
export function parseCsv(text: string): string[][] {
  const rows: string[][] = [];
  let row: string[] = [];
  let field = "";
  let quoted = false;
  const endRow = () => {
    row.push(field);
    if (!(row.length === 1 && row[0] === "")) rows.push(row);
    row = [];
    field = "";
  };
  for (let i = 0; i < text.length; i++) {
    const ch = text[i];
    if (quoted) {
      if (ch !== '"') field += ch;
      else if (text[i + 1] === '"') {
        field += '"';
        i++;
      } else quoted = false;
    } else if (ch === '"') quoted = true;
    else if (ch === ",") {
      row.push(field);
      field = "";
    } else if (ch === "\r" || ch === "\n") {
      if (ch === "\r" && text[i + 1] === "\n") i++;
      endRow();
    } else field += ch;
  }
  if (field !== "" || row.length > 0) endRow();
  return rows;
}

// A spreadsheet opening the file runs a cell that starts like a formula; a leading apostrophe keeps it text.
// Plain numbers such as -3.5 or +2e3 stay numbers.
const FORMULA_START = /^[=+\-@\t\r]/;
const PLAIN_NUMBER = /^[+-]?(\d+(\.\d*)?|\.\d+)([eE][+-]?\d+)?$/;

export function csvCell(text: string): string {
  const safe = FORMULA_START.test(text) && !PLAIN_NUMBER.test(text) ? `'${text}` : text;
  return /["\r\n,]/.test(safe) ? `"${safe.replace(/"/g, '""')}"` : safe;
}

export function csvText(header: readonly string[], rows: readonly (readonly string[])[]): string {
  return [header, ...rows].map((row) => row.map(csvCell).join(",")).join("\r\n");
}

/** The first table, else the text as CSV when it looks like CSV, else one cell per non-empty line. */
export function markdownRows(markdown: string): string[][] {
  const trimmed = markdown.trim();
  if (trimmed === "") return [[""]];
  const table = firstMarkdownTable(markdown);
  if (table) return [table.header, ...table.rows];
  if (trimmed.includes(",") && !trimmed.startsWith("#")) {
    const rows = parseCsv(trimmed);
    if (rows.length > 0) return rows;
  }
  const rows = markdown
    .split(/\r\n|\r|\n/)
    .map((line) =>
      line
        .trim()
        .replace(/^#+\s*/, "")
        .trim()
        .replace(/^[-*+]\s+/, ""),
    )
    .filter((cell) => cell !== "")
    .map((cell) => [cell]);
  return rows.length > 0 ? rows : [[""]];
}
