// Documents made at test time in the shapes that once cost the reader minutes or unbounded text: small
// archives that unpack to hundreds of megabytes, tens of thousands of parts, or megabytes of text. Shared
// by the reader's tests, the composer's page tests and the bench; each part's bytes are made once.

import { MAX_ZIP_PART_BYTES } from "./limits";
import { makeZip, type FixturePart } from "./testing";

const encoder = new TextEncoder();

/** `unit` repeated to `bytes` (at least once), between `head` and `tail`. */
function filled(head: string, unit: string, bytes: number, tail: string): Uint8Array {
  const count = Math.max(1, Math.floor((bytes - head.length - tail.length) / unit.length));
  return encoder.encode(head + unit.repeat(count) + tail);
}

function workbook(sheets: { name: string; data: Uint8Array }[], shared?: Uint8Array): Uint8Array {
  const parts: FixturePart[] = [
    {
      name: "xl/workbook.xml",
      data: `<workbook><sheets>${sheets.map((s, i) => `<sheet name="${s.name}" sheetId="${i + 1}" r:id="rId${i + 1}"/>`).join("")}</sheets></workbook>`,
    },
    {
      name: "xl/_rels/workbook.xml.rels",
      data: `<Relationships>${sheets.map((_, i) => `<Relationship Id="rId${i + 1}" Target="worksheets/sheet${i + 1}.xml"/>`).join("")}</Relationships>`,
    },
    ...(shared ? [{ name: "xl/sharedStrings.xml", data: shared }] : []),
    ...sheets.map((s, i) => ({ name: `xl/worksheets/sheet${i + 1}.xml`, data: s.data })),
  ];
  return makeZip(parts);
}

const slidePart = (n: number, data: Uint8Array | string): FixturePart => ({ name: `ppt/slides/slide${n}.xml`, data });

export interface HeavyDocument {
  name: string;
  bytes: Uint8Array;
}

/** 20 sheets, each ~19.9 MB of rows without cells (under 1 MB zipped). */
export function xlsxOfEmptyRows(sheets = 20, sheetBytes = 19_900_000): HeavyDocument {
  const data = filled("<worksheet><sheetData>", '<row r="1"/>', sheetBytes, "</sheetData></worksheet>");
  return { name: "empty-rows.xlsx", bytes: workbook(Array.from({ length: sheets }, (_, i) => ({ name: `S${i + 1}`, data }))) };
}

/** Slides of white space only, each ~19 MB unpacked. */
export function pptxOfWhiteSpace(slides = 300, slideBytes = 19_000_000): HeavyDocument {
  const data = filled("<p:sld><p:cSld><p:spTree>", " ", slideBytes, "</p:spTree></p:cSld></p:sld>");
  return { name: "white-space.pptx", bytes: makeZip(Array.from({ length: slides }, (_, i) => slidePart(i + 1, data))) };
}

/** As many empty slides as an archive without extensions can list. */
export function pptxOfTinySlides(slides = 65_535): HeavyDocument {
  const data = encoder.encode("<p:sld/>");
  return { name: "tiny-slides.pptx", bytes: makeZip(Array.from({ length: slides }, (_, i) => slidePart(i + 1, data))) };
}

/** Slides of one long paragraph of text each. */
export function pptxOfText(slides = 10, slideBytes = 5_000_000): HeavyDocument {
  const data = filled("<p:sld><a:p><a:r><a:t>", "slide text ", slideBytes, "</a:t></a:r></a:p></p:sld>");
  return { name: "long-text.pptx", bytes: makeZip(Array.from({ length: slides }, (_, i) => slidePart(i + 1, data))) };
}

/** A Word document of ~19 MB of short paragraphs. */
export function docxOfParagraphs(bytes = 19_000_000): HeavyDocument {
  const data = filled("<w:document><w:body>", "<w:p><w:r><w:t>A paragraph of the report.</w:t></w:r></w:p>", bytes, "</w:body></w:document>");
  return { name: "paragraphs.docx", bytes: makeZip([{ name: "word/document.xml", data }]) };
}

/** Two cells that both show one shared string of ~15 MB. */
export function xlsxOfOneLongSharedString(bytes = 15_000_000): HeavyDocument {
  const shared = filled("<sst><si><t>", "x", bytes, "</t></si></sst>");
  const sheet = encoder.encode('<worksheet><sheetData><row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>0</v></c></row></sheetData></worksheet>');
  return { name: "long-string.xlsx", bytes: workbook([{ name: "S1", data: sheet }], shared) };
}

/** A shared-strings part just over the part limit, beside a column of numbers that can still be read. */
export function xlsxOfSharedStringsOverLimit(rows = 100): HeavyDocument {
  const shared = filled("<sst>", "<si><t>a shared text</t></si>", MAX_ZIP_PART_BYTES + 1_000, "</sst>");
  const cells = Array.from({ length: rows }, (_, i) => `<row r="${i + 1}"><c r="A${i + 1}" t="s"><v>${i}</v></c><c r="B${i + 1}"><v>${i + 1}</v></c></row>`);
  const sheet = encoder.encode(`<worksheet><sheetData>${cells.join("")}</sheetData></worksheet>`);
  return { name: "big-shared.xlsx", bytes: workbook([{ name: "S1", data: sheet }], shared) };
}

/** A CSV of ~9.9 MB. */
export function csvOfRows(bytes = 9_900_000): HeavyDocument {
  return { name: "rows.csv", bytes: filled("id,name,amount\n", "1042,Widget from the north shelf,17.50\n", bytes, "") };
}
