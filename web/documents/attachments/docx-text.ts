// The text of a Word document: paragraphs in order, each table row on one line with its cells tab-separated.
// Read front to back and stopped once the text has passed the attachment budget.

import type { CappedText } from "./capped-text";
import type { Pacer } from "./pace";
import type { ZipArchive } from "./zip-reader";
import { xmlElementText, xmlElements } from "./xml-text";

function isTagEnd(char: string | undefined): boolean {
  return char === ">" || char === "/" || char === " " || char === "\t" || char === "\n" || char === "\r";
}

/** The next start tag of `tag` at or after `from` (not a longer tag that begins the same), or -1. */
function nextStart(xml: string, tag: string, from: number): number {
  for (let at = xml.indexOf(`<${tag}`, from); at >= 0; at = xml.indexOf(`<${tag}`, at + 1)) {
    if (isTagEnd(xml[at + tag.length + 1])) return at;
  }
  return -1;
}

/** Paragraph properties carry tab stops, which are empty w:tab elements but no text. */
function withoutProperties(xml: string): string {
  let out = "";
  let at = 0;
  for (let start = nextStart(xml, "w:pPr", 0); start >= 0; start = nextStart(xml, "w:pPr", at)) {
    const tagEnd = xml.indexOf(">", start);
    if (tagEnd < 0) break;
    const end = xml[tagEnd - 1] === "/" ? tagEnd + 1 : xml.indexOf("</w:pPr>", tagEnd);
    if (end < 0) break;
    out += xml.slice(at, start);
    at = xml[tagEnd - 1] === "/" ? end : end + "</w:pPr>".length;
  }
  return out + xml.slice(at);
}

function paragraphText(paragraph: string): string {
  const runs = withoutProperties(paragraph)
    .replace(/<w:tab(?:\s[^<>]*)?\/>|<w:tab(?:\s[^<>]*)?><\/w:tab>/g, "<w:t>\t</w:t>")
    .replace(/<w:(?:br|cr)(?:\s[^<>]*)?\/>|<w:(br|cr)(?:\s[^<>]*)?><\/w:\1>/g, "<w:t>\n</w:t>");
  return xmlElementText(runs, "w:t");
}

function rowText(row: string): string {
  return xmlElements(row, "w:tc")
    .map((cell) => xmlElements(cell.inner, "w:p").map((p) => (p.selfClosed ? "" : paragraphText(p.inner))).join(" ").trim())
    .join("\t");
}

export async function docxText(archive: ZipArchive, out: CappedText, pacer: Pacer): Promise<void> {
  const xml = (await archive.text("word/document.xml")) ?? "";
  let first = true;
  const paragraph = (text: string) => {
    if (!first) out.push("\n");
    first = false;
    out.push(text);
  };
  let at = 0;
  // The next row is looked up again only once reading has passed it, so a document without tables is
  // scanned for rows once, not once per paragraph.
  let tr = nextStart(xml, "w:tr", 0);
  while (!out.full) {
    if (pacer.due()) await pacer.pause();
    if (tr >= 0 && tr < at) tr = nextStart(xml, "w:tr", at);
    const p = nextStart(xml, "w:p", at);
    if (tr >= 0 && (p < 0 || tr < p)) {
      // A table row, from its start tag to the nearest end tag, is one paragraph of its cells.
      const tagEnd = xml.indexOf(">", tr);
      const end = tagEnd < 0 || xml[tagEnd - 1] === "/" ? -1 : xml.indexOf("</w:tr>", tagEnd);
      if (end >= 0) {
        paragraph(rowText(xml.slice(tr, end)));
        at = end + "</w:tr>".length;
        continue;
      }
      // No end after this row means none after any later one either; a self-closed row holds nothing.
      tr = tagEnd >= 0 && xml[tagEnd - 1] === "/" ? nextStart(xml, "w:tr", tagEnd) : -1;
      continue;
    }
    if (p < 0) break;
    const tagEnd = xml.indexOf(">", p);
    if (tagEnd < 0) break;
    if (xml[tagEnd - 1] === "/") {
      paragraph("");
      at = tagEnd + 1;
      continue;
    }
    const end = xml.indexOf("</w:p>", tagEnd + 1);
    if (end < 0) break;
    paragraph(paragraphText(xml.slice(tagEnd + 1, end)));
    at = end + "</w:p>".length;
  }
}
