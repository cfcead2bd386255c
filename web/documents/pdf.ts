// PDF 1.4 written by hand: the three standard fonts, plain text operators, uncompressed streams and a
// classic cross-reference table. Text is measured with the fonts' standard metrics, so no font files.

import type { Block, InlineRun } from "./model";
import { runsText } from "./model";
import { COURIER_WIDTH, DEFAULT_WIDTH, HELVETICA_BOLD_WIDTHS, HELVETICA_WIDTHS } from "./pdf-fonts";

export const PDF_PAGE_WIDTH = 612;
export const PDF_PAGE_HEIGHT = 792;
export const PDF_MARGIN = 72;
export const PDF_BODY_SIZE = 10.5;
export const PDF_LINE_FACTOR = 1.45;

const COLUMN = PDF_PAGE_WIDTH - 2 * PDF_MARGIN; // 468
const TOP = PDF_PAGE_HEIGHT - PDF_MARGIN; // 720
const BODY_LINE = PDF_BODY_SIZE * PDF_LINE_FACTOR; // 15.225
const CODE_LINE = 9 * PDF_LINE_FACTOR; // 13.05
const CELL_SIZE = 9.5;
const CELL_LINE = CELL_SIZE * PDF_LINE_FACTOR; // 13.775

export type PdfFont = "body" | "bold" | "code";

export interface Piece {
  text: string;
  font: PdfFont;
  size: number;
}

export type Line = Piece[];

const FONT_NAMES: Record<PdfFont, string> = { body: "/F1", bold: "/F2", code: "/F3" };

/** Characters shown as ASCII because the declared encoding is read as Latin-1 here. */
export const PDF_FALLBACK_CHARS: Readonly<Record<string, string>> = {
  "\u2018": "'",
  "\u2019": "'",
  "\u201C": '"',
  "\u201D": '"',
  "\u2013": "-",
  "\u2014": "-",
  "\u2022": "-",
  "\u2026": "...",
};

export function textWidth(piece: Piece): number {
  if (piece.font === "code") return (piece.text.length * COURIER_WIDTH * piece.size) / 1000;
  const table = piece.font === "bold" ? HELVETICA_BOLD_WIDTHS : HELVETICA_WIDTHS;
  let units = 0;
  for (const ch of piece.text) {
    const code = ch.codePointAt(0)!;
    units += code >= 32 && code <= 126 ? table[code - 32] : DEFAULT_WIDTH;
  }
  return (units * piece.size) / 1000;
}

/** The text as the bytes of a PDF string (one character per byte), escaped for use inside "(…)". */
export function pdfString(text: string): string {
  let out = "";
  for (const ch of text) {
    const code = ch.codePointAt(0)!;
    if (ch === "\\" || ch === "(" || ch === ")") out += "\\" + ch;
    // C1 controls as well as C0: the fonts' encoding would draw them as glyphs ("…" for NEL).
    else if ((code >= 127 && code <= 159) || (code < 32 && code !== 9)) out += " ";
    else if (code < 256) out += ch;
    else out += PDF_FALLBACK_CHARS[ch] ?? "?";
  }
  return out;
}

const isBlank = (text: string) => /^\s+$/.test(text);

/** Breaks pieces into lines no wider than `max`; lines never start with white space. */
export function wrapRuns(pieces: readonly Piece[], max: number): Line[] {
  const lines: Line[] = [];
  let line: Line = [];
  let width = 0;
  const close = () => {
    while (line.length > 0 && isBlank(line[line.length - 1].text)) line.pop();
    lines.push(line);
    line = [];
    width = 0;
  };
  const add = (part: Piece, w: number) => {
    line.push(part);
    width += w;
  };
  for (const piece of pieces) {
    for (const text of piece.text.split(/(\s+)/)) {
      if (text === "") continue;
      const part = { text, font: piece.font, size: piece.size };
      const w = textWidth(part);
      if (isBlank(text)) {
        if (line.length > 0) add(part, w);
        continue;
      }
      if (line.length > 0 && width + w > max) close();
      if (w > max) {
        for (const ch of text) {
          const c = { text: ch, font: piece.font, size: piece.size };
          const cw = textWidth(c);
          if (line.length > 0 && width + cw > max) close();
          add(c, cw);
        }
      } else add(part, w);
    }
  }
  if (line.length > 0 || lines.length === 0) lines.push(line);
  return lines;
}

const fixed = (n: number) => n.toFixed(2);

function runPieces(runs: readonly InlineRun[], size: number): Piece[] {
  return runs.map((r) => ({ text: r.text, font: r.code ? "code" : r.bold ? "bold" : "body", size }));
}

class Layout {
  readonly pages: string[] = [];
  private ops: string[] = [];
  y = TOP;

  /**
   * Starts a new page when `h` does not fit above the bottom margin. A page that is still empty is kept:
   * breaking it would only leave a blank page behind.
   */
  ensureSpace(h: number) {
    if (this.y - h < PDF_MARGIN && this.ops.length > 0) {
      this.finishPage();
      this.y = TOP;
    }
  }

  finishPage() {
    this.pages.push(this.ops.join("\n"));
    this.ops = [];
  }

  op(text: string) {
    this.ops.push(text);
  }

  drawLine(line: Line, x: number) {
    const merged: Piece[] = [];
    for (const piece of line) {
      const last = merged[merged.length - 1];
      if (last && last.font === piece.font && last.size === piece.size) last.text += piece.text;
      else merged.push({ ...piece });
    }
    for (const piece of merged) {
      if (!isBlank(piece.text)) {
        this.op(`BT ${FONT_NAMES[piece.font]} ${piece.size} Tf 1 0 0 1 ${fixed(x)} ${fixed(this.y)} Tm (${pdfString(piece.text)}) Tj ET`);
      }
      x += textWidth(piece);
    }
  }

  bodyLines(pieces: Piece[], indent = 0) {
    for (const line of wrapRuns(pieces, COLUMN - indent)) {
      this.ensureSpace(BODY_LINE);
      this.drawLine(line, PDF_MARGIN + indent);
      this.y -= BODY_LINE;
    }
  }

  heading(text: string, level: number) {
    const size = Math.max(11, 19 - 2 * (level - 1));
    const lineHeight = size * PDF_LINE_FACTOR;
    this.ensureSpace(lineHeight * 2);
    this.y -= lineHeight * 0.5;
    wrapRuns([{ text, font: "bold", size }], COLUMN).forEach((line, i) => {
      // Two lines were reserved above; a longer heading claims room for each further line.
      if (i >= 2) this.ensureSpace(lineHeight);
      this.drawLine(line, PDF_MARGIN);
      this.y -= lineHeight;
    });
    this.y -= 2;
  }

  listItem(runs: readonly InlineRun[]) {
    wrapRuns(runPieces(runs, PDF_BODY_SIZE), COLUMN - 16).forEach((line, i) => {
      this.ensureSpace(BODY_LINE);
      if (i === 0) this.op(`BT /F1 ${PDF_BODY_SIZE} Tf 1 0 0 1 72 ${fixed(this.y)} Tm (-) Tj ET`);
      this.drawLine(line, PDF_MARGIN + 16);
      this.y -= BODY_LINE;
    });
    this.y -= 2;
  }

  quote(runs: readonly InlineRun[]) {
    const lines = wrapRuns(
      runs.map((r) => ({ text: r.text, font: "body" as const, size: PDF_BODY_SIZE })),
      COLUMN - 20,
    );
    // A quote is kept on one page when it fits on one; a longer one continues page by page.
    const perPage = Math.max(1, Math.floor((TOP - PDF_MARGIN - 4) / BODY_LINE));
    const chunks = lines.length * BODY_LINE + 4 <= TOP - PDF_MARGIN ? [lines] : chunk(lines, perPage);
    for (const part of chunks) {
      this.ensureSpace(BODY_LINE * part.length + 4);
      this.op(`0.6 0.6 0.6 RG 2 w 76 ${fixed(this.y + 3.15)} m 76 ${fixed(this.y - (part.length - 1) * BODY_LINE + 3.15)} l S`);
      for (const line of part) {
        this.drawLine(line, PDF_MARGIN + 20);
        this.y -= BODY_LINE;
      }
    }
    this.y -= 4;
  }

  code(text: string) {
    for (const line of text.split("\n")) {
      this.ensureSpace(CODE_LINE);
      this.op(`BT /F3 9 Tf 1 0 0 1 72 ${fixed(this.y)} Tm (${pdfString(line)}) Tj ET`);
      this.y -= CODE_LINE;
    }
    this.y -= 4;
  }

  table(header: readonly string[], rows: readonly (readonly string[])[]) {
    const columns = Math.max(1, header.length);
    const w = COLUMN / columns;
    const perPage = Math.max(1, Math.floor((TOP - PDF_MARGIN - 4) / CELL_LINE));
    [header, ...rows].forEach((row, r) => {
      const font: PdfFont = r === 0 ? "bold" : "body";
      const cells = row.slice(0, columns).map((cell) => wrapRuns([{ text: cell, font, size: CELL_SIZE }], w - 8));
      const h = Math.max(1, ...cells.map((lines) => lines.length));
      // A row taller than a page is split into page-high slices instead of running off the page.
      for (let from = 0; from < h; from += perPage) {
        const sliceHeight = Math.min(perPage, h - from);
        this.ensureSpace(sliceHeight * CELL_LINE + 4);
        const top = this.y;
        cells.forEach((lines, c) => {
          this.y = top;
          for (const line of lines.slice(from, from + sliceHeight)) {
            this.drawLine(line, PDF_MARGIN + c * w + 4);
            this.y -= CELL_LINE;
          }
        });
        this.op(`0.85 0.85 0.85 RG 0.5 w 72 ${fixed(top + 11.5)} m 540.00 ${fixed(top + 11.5)} l S`);
        this.y = top - sliceHeight * CELL_LINE - 4;
      }
    });
    this.y -= 6;
  }

  block(block: Block) {
    switch (block.type) {
      case "heading":
        return this.heading(runsText(block.inlines), block.level);
      case "paragraph":
        this.bodyLines(runPieces(block.inlines, PDF_BODY_SIZE));
        this.y -= 4;
        return;
      case "listItem":
        return this.listItem(block.inlines);
      case "quote":
        return this.quote(block.inlines);
      case "code":
        return this.code(block.text);
      case "table":
        return this.table(block.header, block.rows);
    }
  }

  finish(): string[] {
    this.finishPage();
    if (this.pages.length > 1 && this.pages[this.pages.length - 1] === "") this.pages.pop();
    return this.pages;
  }
}

function chunk<T>(items: readonly T[], size: number): T[][] {
  const out: T[][] = [];
  for (let i = 0; i < items.length; i += size) out.push(items.slice(i, i + size));
  return out;
}

/** Page operator texts for the title and blocks. */
export function layoutPdf(title: string, blocks: readonly Block[]): string[] {
  const layout = new Layout();
  layout.heading(title, 1);
  for (const block of blocks) layout.block(block);
  return layout.finish();
}

const FONT_OBJECT = (base: string) => `<< /Type /Font /Subtype /Type1 /BaseFont /${base} /Encoding /WinAnsiEncoding >>`;

export function buildPdf(title: string, blocks: readonly Block[]): Uint8Array {
  const pages = layoutPdf(title, blocks);
  const pageRefs = pages.map((_, k) => `${7 + 2 * k} 0 R`).join(" ");
  const bodies = [
    "<< /Type /Catalog /Pages 2 0 R >>",
    `<< /Type /Pages /Kids [${pageRefs}] /Count ${pages.length} >>`,
    FONT_OBJECT("Helvetica"),
    FONT_OBJECT("Helvetica-Bold"),
    FONT_OBJECT("Courier"),
  ];
  pages.forEach((ops, k) => {
    bodies.push(`<< /Length ${ops.length} >>\nstream\n${ops}\nendstream`);
    bodies.push(
      `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R /F2 4 0 R /F3 5 0 R >> >> /Contents ${6 + 2 * k} 0 R >>`,
    );
  });
  let file = "%PDF-1.4\n";
  const offsets: number[] = [];
  bodies.forEach((body, i) => {
    offsets.push(file.length);
    file += `${i + 1} 0 obj\n${body}\nendobj\n`;
  });
  const xref = file.length;
  file += `xref\n0 ${bodies.length + 1}\n0000000000 65535 f \n`;
  for (const offset of offsets) file += `${String(offset).padStart(10, "0")} 00000 n \n`;
  file += `trailer\n<< /Size ${bodies.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  const bytes = new Uint8Array(file.length);
  for (let i = 0; i < file.length; i++) bytes[i] = file.charCodeAt(i) & 0xff;
  return bytes;
}
