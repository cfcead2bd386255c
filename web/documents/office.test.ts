import { describe, expect, it } from "vitest";
import { buildDocx } from "./docx";
import { parseMarkdownBlocks } from "./model";
import { buildPptx } from "./pptx";
import { zipTexts } from "./testing";
import { buildXlsx, columnLetters, numericCellValue, xlsxCell } from "./xlsx";
import { escapeXml, XML_DECLARATION } from "./xml";

const WHEN = Date.UTC(2024, 2, 5, 14, 7, 9);
const count = (text: string, needle: string) => text.split(needle).length - 1;

describe("escapeXml", () => {
  it.each([
    [`a & b < c > d "e" 'f'`, "a &amp; b &lt; c &gt; d &quot;e&quot; 'f'"],
    ["\x1b[31mred\x1b[0m\x00\x07\x0B\x0C\x1F", "[31mred[0m"],
    ["tab\tlf\ncr\r del\x7f", "tab\tlf\ncr&#13; del\x7f"],
    ["lone \uD800 high, lone \uDC00 low, pair 😀, \uFFFE\uFFFF", "lone  high, lone  low, pair 😀, "],
  ])("%j", (text, escaped) => {
    expect(escapeXml(text)).toBe(escaped);
  });
});

describe("buildDocx", () => {
  const md = [
    "# Heading *one*",
    "",
    "Text **bold** *it* `code` [link](https://x.test) \x1b[1mcolour\x1b[0m",
    "- item",
    "> quoted `cmd`",
    "```",
    "a\tb",
    "",
    "```",
    "| A | B | C |",
    "|---|---|---|",
    "| 1 | 2 | 3 | 4 |",
    "###### Six",
  ].join("\n");
  const parts = zipTexts(buildDocx(parseMarkdownBlocks(md).blocks, WHEN));
  const doc = parts.get("word/document.xml")!;

  it("holds exactly the minimal parts, in order", () => {
    expect([...parts.keys()]).toEqual(["[Content_Types].xml", "_rels/.rels", "word/_rels/document.xml.rels", "word/document.xml", "word/styles.xml"]);
    for (const text of parts.values()) expect(text.startsWith(XML_DECLARATION + "<")).toBe(true);
  });

  it("writes headings, runs, list items, quotes and code", () => {
    expect(doc).toContain('<w:p><w:pPr><w:pStyle w:val="Heading1"/></w:pPr><w:r><w:t xml:space="preserve">Heading </w:t></w:r><w:r><w:rPr><w:i/><w:iCs/></w:rPr>');
    expect(doc).toContain('<w:r><w:rPr><w:b/><w:bCs/></w:rPr><w:t xml:space="preserve">bold</w:t></w:r>');
    expect(doc).toContain('<w:r><w:t xml:space="preserve">link</w:t></w:r>');
    expect(doc).not.toContain("x.test");
    expect(doc).toContain("[1mcolour[0m");
    expect(doc).not.toMatch(/\x1b/);
    expect(doc).toContain(
      '<w:p><w:r><w:rPr><w:rFonts w:ascii="Courier New" w:hAnsi="Courier New"/></w:rPr><w:t xml:space="preserve">\u2022 </w:t></w:r><w:r><w:t xml:space="preserve">item</w:t></w:r></w:p>',
    );
    expect(doc).toContain('<w:r><w:rPr><w:rFonts w:ascii="Courier New" w:hAnsi="Courier New"/><w:i/><w:iCs/></w:rPr><w:t xml:space="preserve">cmd</w:t></w:r>');
    const codeRun = '<w:rPr><w:rFonts w:ascii="Courier New" w:hAnsi="Courier New"/><w:sz w:val="18"/></w:rPr>';
    expect(doc).toContain(`<w:p><w:r>${codeRun}<w:t xml:space="preserve">a</w:t><w:tab/><w:t xml:space="preserve">b</w:t></w:r></w:p>`);
    expect(doc).toContain(`<w:p><w:r>${codeRun}<w:t xml:space="preserve"> </w:t></w:r></w:p>`);
    expect(doc).toContain('<w:pStyle w:val="Heading6"/>');
  });

  it("gives a table one grid column per cell of its widest row and pads the shorter rows with empty cells", () => {
    expect(count(doc, '<w:gridCol w:w="2400"/>')).toBe(4);
    const rows = doc.match(/<w:tr>.*?<\/w:tr>/g)!;
    expect(rows.map((r) => count(r, "<w:tc>"))).toEqual([4, 4]);
    expect(rows[0]).toMatch(/<w:t xml:space="preserve">C<\/w:t><\/w:r><\/w:p><\/w:tc><w:tc><w:tcPr\/><w:p><w:r><w:rPr><w:b\/><\/w:rPr><w:t xml:space="preserve"><\/w:t>/);
    expect(count(rows[0], "<w:rPr><w:b/></w:rPr>")).toBe(4);
    expect(rows[1]).not.toContain("<w:b/>");
    expect(doc).toContain('<w:tblBorders><w:top w:val="single" w:sz="4"/><w:left w:val="single" w:sz="4"/>');
  });

  it("ends the body with an A4 section with one-inch margins and every margin attribute", () => {
    expect(doc).toMatch(
      /<w:sectPr><w:pgSz w:w="11906" w:h="16838"\/><w:pgMar w:top="1440" w:right="1440" w:bottom="1440" w:left="1440" w:header="720" w:footer="720" w:gutter="0"\/><\/w:sectPr><\/w:body><\/w:document>$/,
    );
  });

  it("styles six headings from 16 to 8.5 points over an 11-point Normal", () => {
    const styles = parts.get("word/styles.xml")!;
    const sizes = [...styles.matchAll(/w:styleId="(\w+)".*?<w:sz w:val="(\d+)"\/>/g)].map((m) => [m[1], Number(m[2])]);
    expect(sizes).toEqual([["Heading1", 32], ["Heading2", 29], ["Heading3", 26], ["Heading4", 23], ["Heading5", 20], ["Heading6", 17], ["Normal", 22]]);
    expect(styles).toContain('<w:style w:type="paragraph" w:default="1" w:styleId="Normal">');
    expect(styles).toContain('<w:pPr><w:keepNext/><w:outlineLvl w:val="5"/></w:pPr>');
  });
});

describe("numbers and cells", () => {
  it.each([
    ["1,234", "1234"],
    ["0.5", "0.5"],
    ["-$3.10", "-3.10"],
    ["$1,234.50", "1234.50"],
    ["-$5", "-5"],
    ["  42  ", "42"],
    ["0", "0"],
    ["123456789012345", "123456789012345"],
    ["0.000000000000001", "0.000000000000001"],
    ["1,23", null],
    ["00", null],
    ["007", null],
    ["12%", null],
    ["1e5", null],
    ["1 000", null],
    ["1234567890123456", null],
    ["1.", null],
    ["$-5", null],
    ["", null],
  ])("%j reads as %j", (text, value) => {
    expect(numericCellValue(text)).toBe(value);
  });

  it.each([
    [1, "A"],
    [26, "Z"],
    [27, "AA"],
    [28, "AB"],
    [52, "AZ"],
    [53, "BA"],
    [702, "ZZ"],
    [703, "AAA"],
  ])("column %d is %s", (column, letters) => {
    expect(columnLetters(column)).toBe(letters);
  });

  it("writes numbers as values and everything else as inline text", () => {
    expect(xlsxCell("1,234", 28, 2)).toBe('<c r="AB2"><v>1234</v></c>');
    expect(xlsxCell(" ", 1, 1)).toBe('<c r="A1" t="inlineStr"><is><t xml:space="preserve"> </t></is></c>');
    expect(xlsxCell("a<b\x1b", 2, 3)).toBe('<c r="B3" t="inlineStr"><is><t xml:space="preserve">a&lt;b</t></is></c>');
  });
});

describe("buildXlsx", () => {
  const sheetOf = (rows: string[][]) => zipTexts(buildXlsx(rows, WHEN)).get("xl/worksheets/sheet1.xml")!;

  it("holds exactly the minimal parts, in order", () => {
    expect([...zipTexts(buildXlsx([["a"]], WHEN)).keys()]).toEqual([
      "[Content_Types].xml",
      "_rels/.rels",
      "xl/_rels/workbook.xml.rels",
      "xl/workbook.xml",
      "xl/worksheets/sheet1.xml",
    ]);
  });

  it("sizes columns from 10 to 60 by each cell's longest line", () => {
    const sheet = sheetOf([["short", "x".repeat(20), "y".repeat(100)], ["", "line\n" + "z".repeat(30)]]);
    const widths = [...sheet.matchAll(/<col min="(\d+)" max="\1" width="(\d+)" customWidth="1"\/>/g)].map((m) => Number(m[2]));
    expect(widths).toEqual([10, 32, 60]);
  });

  it("keeps empty cells and numbers rows from 1", () => {
    expect(sheetOf([["a", "", "3"]])).toContain(
      '<sheetData><row r="1"><c r="A1" t="inlineStr"><is><t xml:space="preserve">a</t></is></c><c r="B1" t="inlineStr"><is><t xml:space="preserve"></t></is></c><c r="C1"><v>3</v></c></row></sheetData>',
    );
  });

  it("keeps the first 10,000 rows of at most 256 cells", () => {
    const rows = Array.from({ length: 10_001 }, (_, r) => (r === 0 ? Array.from({ length: 300 }, (_, c) => `c${c}`) : [`r${r}`]));
    const sheet = sheetOf(rows);
    expect(count(sheet, "<row ")).toBe(10_000);
    expect(sheet).toContain('<row r="10000">');
    expect(count(sheet, "<col ")).toBe(256);
    expect(sheet).toContain(">c255<");
    expect(sheet).not.toContain(">c256<");
  });

  it("writes no columns for an empty sheet", () => {
    expect(sheetOf([])).toMatch(/<worksheet [^>]*><sheetData><\/sheetData><\/worksheet>$/);
  });
});

describe("buildPptx", () => {
  it("keeps 100 slides, wires each to the layout, and numbers ids and relationships", () => {
    const slides = Array.from({ length: 120 }, (_, i) => ({ title: `S${i + 1}`, bullets: [] }));
    const parts = zipTexts(buildPptx(slides, WHEN));
    const names = [...parts.keys()];
    expect(names.slice(0, 9)).toEqual([
      "[Content_Types].xml",
      "_rels/.rels",
      "ppt/presentation.xml",
      "ppt/_rels/presentation.xml.rels",
      "ppt/slideMasters/slideMaster1.xml",
      "ppt/slideMasters/_rels/slideMaster1.xml.rels",
      "ppt/slideLayouts/slideLayout1.xml",
      "ppt/slideLayouts/_rels/slideLayout1.xml.rels",
      "ppt/theme/theme1.xml",
    ]);
    expect(names.slice(9, 13)).toEqual(["ppt/slides/slide1.xml", "ppt/slides/_rels/slide1.xml.rels", "ppt/slides/slide2.xml", "ppt/slides/_rels/slide2.xml.rels"]);
    expect(names).toHaveLength(9 + 200);
    const presentation = parts.get("ppt/presentation.xml")!;
    expect(count(presentation, "<p:sldId ")).toBe(100);
    expect(presentation).toContain('<p:sldId id="355" r:id="rId101"/></p:sldIdLst><p:sldSz cx="9144000" cy="6858000"/><p:notesSz cx="6858000" cy="9144000"/>');
    const rels = parts.get("ppt/_rels/presentation.xml.rels")!;
    expect(rels).toContain('Id="rId101" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/slide" Target="slides/slide100.xml"');
    expect(rels).toContain('Id="rId102" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/theme" Target="theme/theme1.xml"');
    expect(count(parts.get("[Content_Types].xml")!, "presentationml.slide+xml")).toBe(100);
    expect(parts.get("ppt/slides/slide100.xml")).toContain("<a:t>S100</a:t>");
  });

  it("shows 12 bullets at most, and one empty paragraph without bullets", () => {
    const parts = zipTexts(buildPptx([{ title: "Many & <more>", bullets: Array.from({ length: 15 }, (_, i) => `b${i + 1}`) }, { title: "", bullets: [] }], WHEN));
    const first = parts.get("ppt/slides/slide1.xml")!;
    expect(count(first, 'sz="1800"')).toBe(12);
    expect(first).toContain("<a:t>b12</a:t>");
    expect(first).not.toContain("<a:t>b13</a:t>");
    expect(first).toContain('<a:rPr lang="en-US" dirty="0"/><a:t>Many &amp; &lt;more&gt;</a:t>');
    const second = parts.get("ppt/slides/slide2.xml")!;
    expect(second).toContain('<p:ph type="body" idx="1"/>');
    expect(second).toContain("<a:lstStyle/><a:p/></p:txBody>");
  });
});
