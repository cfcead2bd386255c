// The text of a Word document: paragraphs in order, each table row on one line with its cells tab-separated.

import { ZipArchive } from "./zip-reader";
import { xmlElementText, xmlElements } from "./xml-text";

function replaceElements(xml: string, tag: string, replace: (inner: string) => string): string {
  const open = `<${tag}`;
  const close = `</${tag}>`;
  let out = "";
  let at = 0;
  for (;;) {
    const start = xml.indexOf(open, at);
    if (start < 0) break;
    const next = xml[start + open.length];
    if (next !== ">" && next !== " " && next !== "\t" && next !== "\n" && next !== "\r") {
      out += xml.slice(at, start + open.length);
      at = start + open.length;
      continue;
    }
    const end = xml.indexOf(close, start);
    if (end < 0) break;
    out += xml.slice(at, start) + replace(xml.slice(start, end + close.length));
    at = end + close.length;
  }
  return out + xml.slice(at);
}

/** Paragraph properties carry tab stops, which are empty w:tab elements but no text. */
function withoutProperties(xml: string): string {
  return replaceElements(xml, "w:pPr", () => "");
}

function paragraphText(paragraph: string): string {
  const runs = paragraph
    .replace(/<w:tab(?:\s[^<>]*)?\/>|<w:tab(?:\s[^<>]*)?><\/w:tab>/g, "<w:t>\t</w:t>")
    .replace(/<w:(?:br|cr)(?:\s[^<>]*)?\/>|<w:(br|cr)(?:\s[^<>]*)?><\/w:\1>/g, "<w:t>\n</w:t>");
  return xmlElementText(runs, "w:t");
}

function paragraphTexts(xml: string): string[] {
  return xmlElements(xml, "w:p").map((p) => (p.selfClosed ? "" : paragraphText(p.inner)));
}

function rowAsParagraph(row: string): string {
  const cells = xmlElements(row, "w:tc").map((cell) => paragraphTexts(cell.inner).join(" ").trim());
  const text = cells.join("\t").replace(/&/g, "&amp;").replace(/</g, "&lt;");
  return `<w:p><w:r><w:t>${text}</w:t></w:r></w:p>`;
}

export async function docxText(archive: ZipArchive): Promise<string> {
  const xml = (await archive.text("word/document.xml")) ?? "";
  const flat = replaceElements(withoutProperties(xml), "w:tr", rowAsParagraph);
  return paragraphTexts(flat).join("\n").replace(/\n{3,}/g, "\n\n").trim();
}
