// Word documents: a minimal package of a document part and its styles.

import type { Block, InlineRun } from "./model";
import { contentTypesXml, el, escapeXml, relationshipsXml, xmlPart } from "./xml";
import { textEntry, writeStoredZip } from "./zip";

const W_NS = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
const CODE_FONT = el("w:rFonts", { "w:ascii": "Courier New", "w:hAnsi": "Courier New" });

/** Run text; a tab closes the text element and becomes a tab element of its own. */
function runText(text: string): string {
  return text
    .split("\t")
    .map((part) => `<w:t xml:space="preserve">${escapeXml(part)}</w:t>`)
    .join("<w:tab/>");
}

function run(text: string, props = ""): string {
  return `<w:r>${props === "" ? "" : `<w:rPr>${props}</w:rPr>`}${runText(text)}</w:r>`;
}

/** Run properties in the order the WordprocessingML schema requires: fonts, then bold, then italic. */
export function docxRun(r: InlineRun): string {
  let props = "";
  if (r.code) props += CODE_FONT;
  if (r.bold) props += "<w:b/><w:bCs/>";
  if (r.italic) props += "<w:i/><w:iCs/>";
  return run(r.text, props);
}

export function docxParagraph(runs: string, style?: string): string {
  return `<w:p>${style === undefined ? "" : `<w:pPr>${el("w:pStyle", { "w:val": style })}</w:pPr>`}${runs}</w:p>`;
}

const runsXml = (inlines: readonly InlineRun[]) => inlines.map(docxRun).join("");

function tableXml(header: readonly string[], rows: readonly (readonly string[])[]): string {
  const border = { "w:val": "single", "w:sz": "4" };
  const borders = ["w:top", "w:left", "w:bottom", "w:right", "w:insideH", "w:insideV"].map((name) => el(name, border)).join("");
  // Readers place cells by the grid: a row wider than the header needs grid columns of its own, or they drop
  // its extra cells and shift the rows after it; a row shorter than the grid is read with cells borrowed
  // from its neighbours, so it gets empty cells up to the grid's width.
  const columns = Math.max(header.length, ...rows.map((r) => r.length));
  const grid = el("w:gridCol", { "w:w": "2400" }).repeat(columns);
  const cellXml = (cell: string, bold: boolean) => `<w:tc><w:tcPr/>${docxParagraph(run(cell, bold ? "<w:b/>" : ""))}</w:tc>`;
  const row = (cells: readonly string[], bold: boolean) =>
    `<w:tr>${cells.map((cell) => cellXml(cell, bold)).join("")}${cellXml("", bold).repeat(columns - cells.length)}</w:tr>`;
  return `<w:tbl><w:tblPr><w:tblBorders>${borders}</w:tblBorders></w:tblPr><w:tblGrid>${grid}</w:tblGrid>${row(header, true)}${rows
    .map((r) => row(r, false))
    .join("")}</w:tbl>`;
}

function blockXml(block: Block): string {
  switch (block.type) {
    case "heading":
      return docxParagraph(runsXml(block.inlines), `Heading${Math.min(6, Math.max(1, Math.trunc(block.level) || 1))}`);
    case "paragraph":
      return docxParagraph(runsXml(block.inlines));
    case "listItem":
      return docxParagraph(run("\u2022 ", CODE_FONT) + runsXml(block.inlines));
    case "quote":
      return docxParagraph(block.inlines.map((r) => docxRun({ ...r, italic: true })).join(""));
    case "code":
      return block.text
        .split("\n")
        .map((line) => docxParagraph(run(line === "" ? " " : line, CODE_FONT + el("w:sz", { "w:val": "18" }))))
        .join("");
    case "table":
      return tableXml(block.header, block.rows);
  }
}

function documentXml(blocks: readonly Block[]): string {
  // Strict readers require every margin attribute, the header, footer and gutter distances included.
  const section =
    "<w:sectPr>" +
    el("w:pgSz", { "w:w": "11906", "w:h": "16838" }) +
    el("w:pgMar", { "w:top": "1440", "w:right": "1440", "w:bottom": "1440", "w:left": "1440", "w:header": "720", "w:footer": "720", "w:gutter": "0" }) +
    "</w:sectPr>";
  return xmlPart(el("w:document", { "xmlns:w": W_NS }, `<w:body>${blocks.map(blockXml).join("")}${section}</w:body>`));
}

function stylesXml(): string {
  let styles = "";
  for (let n = 1; n <= 6; n++) {
    styles += el(
      "w:style",
      { "w:type": "paragraph", "w:styleId": `Heading${n}` },
      el("w:name", { "w:val": `heading ${n}` }) +
        el("w:basedOn", { "w:val": "Normal" }) +
        `<w:pPr><w:keepNext/>${el("w:outlineLvl", { "w:val": n - 1 })}</w:pPr>` +
        `<w:rPr><w:b/>${el("w:sz", { "w:val": 32 - 3 * (n - 1) })}</w:rPr>`,
    );
  }
  styles += el(
    "w:style",
    { "w:type": "paragraph", "w:default": "1", "w:styleId": "Normal" },
    el("w:name", { "w:val": "Normal" }) + `<w:rPr>${el("w:sz", { "w:val": "22" })}</w:rPr>`,
  );
  return xmlPart(el("w:styles", { "xmlns:w": W_NS }, styles));
}

export function buildDocx(blocks: readonly Block[], time?: Date | number): Uint8Array {
  return writeStoredZip(
    [
      textEntry(
        "[Content_Types].xml",
        contentTypesXml([
          ["/word/document.xml", "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"],
          ["/word/styles.xml", "application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"],
        ]),
      ),
      textEntry("_rels/.rels", relationshipsXml([["rId1", "officeDocument", "word/document.xml"]])),
      textEntry("word/_rels/document.xml.rels", relationshipsXml([["rId1", "styles", "styles.xml"]])),
      textEntry("word/document.xml", documentXml(blocks)),
      textEntry("word/styles.xml", stylesXml()),
    ],
    time,
  );
}
