import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { buildDocx } from "../docx";
import { buildPptx } from "../pptx";
import { buildXlsx } from "../xlsx";
import { packAttachmentsIntoPrompt } from "../packing";
import { MAX_ATTACHMENT_TEXT_CHARS, TRUNCATION_MARKER } from "./limits";
import { extractOfficeText, readOfficeText } from "./office-text";
import { makeZip, type FixturePart } from "./testing";
import { columnIndex, SHEET_CUT_LINE } from "./xlsx-text";
import { decodeXmlEntities, numberedParts, xmlElementText } from "./xml-text";

const W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"';
const docx = (body: string) => makeZip([{ name: "word/document.xml", data: `<w:document ${W}><w:body>${body}</w:body></w:document>` }]);
const p = (...runs: string[]) => `<w:p><w:pPr><w:tabs><w:tab w:val="left" w:pos="720"/></w:tabs></w:pPr>${runs.map((r) => `<w:r>${r}</w:r>`).join("")}</w:p>`;
const t = (text: string) => `<w:t xml:space="preserve">${text}</w:t>`;
const cell = (...paragraphs: string[]) => `<w:tc><w:tcPr/>${paragraphs.join("")}</w:tc>`;

function xlsx(sheets: [name: string, rows: string][], shared: string[] = []): Uint8Array {
  const parts: FixturePart[] = [
    {
      name: "xl/workbook.xml",
      data: `<workbook><sheets>${sheets.map(([name], i) => `<sheet name="${name}" sheetId="${i + 1}" r:id="rId${i + 1}"/>`).join("")}</sheets></workbook>`,
    },
    {
      name: "xl/_rels/workbook.xml.rels",
      data: `<Relationships>${sheets.map((_, i) => `<Relationship Id="rId${i + 1}" Type="ws" Target="worksheets/sheet${i + 1}.xml"/>`).join("")}</Relationships>`,
    },
    { name: "xl/sharedStrings.xml", data: `<sst>${shared.map((s) => `<si>${s}</si>`).join("")}</sst>` },
    ...sheets.map(([, rows], i) => ({ name: `xl/worksheets/sheet${i + 1}.xml`, data: `<worksheet><sheetData>${rows}</sheetData></worksheet>` })),
  ];
  return makeZip(parts);
}
const rowsOf = (count: number) => Array.from({ length: count }, (_, i) => `<row r="${i + 1}"><c r="A${i + 1}"><v>${i + 1}</v></c></row>`).join("");

describe("XML text rules", () => {
  it.each([
    ["&amp;&LT;&gt;&quot;&apos;", `&<>"'`],
    ["&#65;&#x42;&#X43;", "ABC"],
    ["&#xD800;&#1114112;|", "|"],
    ["&nbsp;&copy;", "&nbsp;&copy;"],
  ])("decodes %s", (input, output) => expect(decodeXmlEntities(input)).toBe(output));

  it("takes only plain-text elements of the exact tag", () => {
    expect(xmlElementText('<a:t>one</a:t><a:t/><a:t></a:t><a:t>x<b/>y</a:t><a:tab>no</a:tab><a:t lang="en"> two</a:t>', "a:t")).toBe("one two");
  });

  it("orders numbered parts by number", () => {
    expect(numberedParts(["ppt/slides/slide10.xml", "ppt/slides/slide2.xml", "ppt/slides/_rels/slide1.xml.rels", "ppt/slides/slide1.xml"], "ppt/slides", "slide")).toEqual([
      "ppt/slides/slide1.xml",
      "ppt/slides/slide2.xml",
      "ppt/slides/slide10.xml",
    ]);
  });

  it("finds nothing in a run of unclosed elements", () => {
    expect(xmlElementText("<w:t>".repeat(200_000), "w:t")).toBe("");
  });
});

describe("Word", () => {
  it.each<[string, string, string]>([
    ["paragraphs joined by line breaks", p(t("one")) + p(t("two")), "one\ntwo"],
    ["a table row on one line", `<w:tbl><w:tr>${cell(p(t("a")))}${cell(p(t("b &amp; c")))}</w:tr></w:tbl>`, "a\tb & c"],
    ["cell paragraphs joined by a space", `<w:tbl><w:tr>${cell(p(t("x")), p(t("y")))}${cell(p(t("&lt;z&gt;")))}</w:tr></w:tbl>`, "x y\t<z>"],
    ["tabs and breaks inside a paragraph, not tab stops", p(t("a"), "<w:tab/>", t("b"), '<w:br w:type="page"/>', t("c")), "a\tb\nc"],
    ["runs of empty paragraphs become one blank line", p(t("a")) + "<w:p/><w:p></w:p><w:p/>" + p(t("b")), "a\n\nb"],
  ])("%s", async (_name, body, text) => {
    expect(await extractOfficeText("docx", docx(body))).toBe(text);
  });

  it("gives nothing for an empty document, a missing part or no archive", async () => {
    expect(await extractOfficeText("docx", docx(p()))).toBeNull();
    expect(await extractOfficeText("docx", makeZip([{ name: "other.xml", data: "<w:t>x</w:t>" }]))).toBeNull();
    expect(await extractOfficeText("docx", new TextEncoder().encode("plain text, not a zip"))).toBeNull();
  });
});

describe("PowerPoint", () => {
  const slide = (...texts: string[]) => `<p:sld>${texts.map((x) => `<a:p><a:r><a:t>${x}</a:t></a:r></a:p>`).join("")}<a:p/></p:sld>`;
  it("numbers slides by position and keeps real notes only", async () => {
    const zip = makeZip([
      { name: "ppt/slides/slide3.xml", data: slide("Later", "point") },
      { name: "ppt/slides/slide1.xml", data: `<p:sld><a:p><a:r><a:t>Title</a:t></a:r><a:br/><a:r><a:t>second line</a:t></a:r></a:p></p:sld>` },
      { name: "ppt/notesSlides/notesSlide1.xml", data: slide("1") },
      { name: "ppt/notesSlides/notesSlide3.xml", data: slide("Say hello", "3") },
    ]);
    expect(await extractOfficeText("pptx", zip)).toBe("## Slide 1\nTitle\nsecond line\n\n## Slide 2\nLater\npoint\nNotes:\nSay hello");
  });
});

describe("Excel", () => {
  it.each<[string, [string, string][], string[], string]>([
    ["columns A and C", [["Data", '<row r="1"><c r="A1" t="s"><v>0</v></c><c r="C1"><v>3</v></c></row>']], ["<t>a</t>"], "## Data\na\t\t3"],
    [
      "booleans, inline and rich shared strings, errors",
      [["S", '<row><c t="b"><v>1</v></c><c r="B1" t="b"><v>0</v></c><c r="C1" t="inlineStr"><is><t>in</t></is></c><c r="d1" t="s"><v>1</v></c><c r="E1" t="e"><v>#DIV/0!</v></c></row>']],
      ["x", "<r><t>ri</t></r><r><t>ch</t></r>"],
      "## S\nTRUE\tFALSE\tin\trich\t#DIV/0!",
    ],
    ["tabs and line breaks in a value", [["S", '<row><c t="inlineStr"><is><t>a\tb\r\n\nc</t></is></c></row>']], [], "## S\na b c"],
    ["empty rows dropped, a later cell at a filled column replaces it", [["S", '<row/><row><c r="A1"/></row><row><c r="B2"><v>1</v></c><c r="B2"><v>2</v></c></row>']], [], "## S\n\t2"],
    ["a missing shared string is empty", [["S", '<row><c t="s"><v>9</v></c><c r="B1"><v>x</v></c></row>']], [], "## S\n\tx"],
    ["two sheets", [["One", rowsOf(1)], ["Two &amp; more", rowsOf(2)]], [], "## One\n1\n\n## Two & more\n1\n2"],
  ])("%s", async (_name, sheets, shared, text) => {
    expect(await extractOfficeText("xlsx", xlsx(sheets, shared))).toBe(text);
  });

  it.each([
    [500, false],
    [501, true],
  ])("a sheet of %i rows is cut: %s", async (count, cut) => {
    const text = (await extractOfficeText("xlsx", xlsx([["S", rowsOf(count)]])))!;
    const lines = text.split("\n");
    expect(lines.filter((line) => /^\d+$/.test(line))).toHaveLength(500);
    expect(lines.at(-1) === SHEET_CUT_LINE).toBe(cut);
  });

  it("reads the first 20 sheets only, and finds numbered sheets without a workbook", async () => {
    const many = xlsx(Array.from({ length: 22 }, (_, i): [string, string] => [`S${i + 1}`, rowsOf(1)]));
    expect((await extractOfficeText("xlsx", many))!.match(/^## /gm)).toHaveLength(20);
    const bare = makeZip([{ name: "xl/worksheets/sheet2.xml", data: rowsOf(1) }, { name: "xl/worksheets/sheet1.xml", data: rowsOf(2) }]);
    expect(await extractOfficeText("xlsx", bare)).toBe("## Sheet1\n1\n2\n\n## Sheet2\n1");
  });

  it.each([
    ["A", 0],
    ["c7", 2],
    ["Z1", 25],
    ["AA1", 26],
    ["XFD1", 16_383],
    ["XFE1", null],
    ["ZZZZZZZZ1", null],
    ["17", 0],
  ])("the column of %s is %s", (reference, column) => expect(columnIndex(reference)).toBe(column));

  it("leaves out cells beyond the last column instead of padding to them", async () => {
    const hostile = xlsx([["S", `<row>${'<c r="ZZZZZZZZ1"><v>1</v></c>'.repeat(1000)}<c r="B1"><v>kept</v></c></row>`]]);
    expect(await extractOfficeText("xlsx", hostile)).toBe("## S\n\tkept");
  });

  it("stops at the attachment's text limit, marking the cut, and reads no later sheet", async () => {
    const wide = `<row><c t="inlineStr"><is><t>${"x".repeat(1000)}</t></is></c></row>`;
    const sheets: [string, string][] = [["S1", wide.repeat(400)], ["S2", wide.repeat(400)]];
    const text = (await extractOfficeText("xlsx", xlsx(sheets)))!;
    expect(text).toHaveLength(MAX_ATTACHMENT_TEXT_CHARS + TRUNCATION_MARKER.length);
    expect(text.endsWith(`x${TRUNCATION_MARKER}`)).toBe(true);
    expect(text).not.toContain("## S2");
  });
});

describe("text cut as it is read", () => {
  // Whatever the reader cuts, the model must get the same prompt as from the whole text: alone, and after
  // another attachment that leaves less of the budget.
  const words = (n: number, seed: number) => Array.from({ length: n }, (_, i) => `w${(i * 7919 + seed) % 1000}`).join(" ");
  const docxBody = Array.from({ length: 3000 }, (_, i) =>
    i % 50 === 7 ? "<w:p/><w:p></w:p><w:p/><w:p/>" : i % 40 === 3 ? `<w:tbl><w:tr>${cell(p(t(words(3, i))))}${cell(p(t(" ")))}</w:tr></w:tbl>` : p(t(` ${words(4, i)} `), "<w:br/>", t(words(2, i))),
  ).join("");
  const slides = Array.from({ length: 800 }, (_, i) => ({
    name: `ppt/slides/slide${i + 1}.xml`,
    data: `<p:sld>${Array.from({ length: 6 }, (_, k) => `<a:p><a:r><a:t>  ${words(3, i * 6 + k)}  </a:t></a:r></a:p>`).join("")}<a:p/></p:sld>`,
  }));
  const notes = slides.map((_, i) => ({ name: `ppt/notesSlides/notesSlide${i + 1}.xml`, data: `<a:p><a:r><a:t>${i + 1}</a:t></a:r></a:p><a:p><a:r><a:t>note ${i}</a:t></a:r></a:p>` }));
  const rows = Array.from({ length: 450 }, (_, i) => `<row><c r="B${i + 1}" t="inlineStr"><is><t>${words(12, i)}\t${i}</t></is></c><c r="D${i + 1}"><v>${i}</v></c></row>`).join("");
  const documents = {
    docx: docx(docxBody),
    pptx: makeZip([...slides, ...notes]),
    xlsx: xlsx([["One", rows], ["Two", rows], ["Three", rows]]),
  };

  it.each(["docx", "pptx", "xlsx"] as const)("%s", async (kind) => {
    const whole = (await readOfficeText(kind, documents[kind], { limit: Infinity })).text!;
    const cut = (await readOfficeText(kind, documents[kind])).text!;
    expect(whole.length).toBeGreaterThan(MAX_ATTACHMENT_TEXT_CHARS * 1.5);
    expect(cut).toHaveLength(MAX_ATTACHMENT_TEXT_CHARS + TRUNCATION_MARKER.length);
    const attach = (text: string) => ({ id: "att_1", kind: "text" as const, name: `a.${kind}`, mediaType: "", bytes: 1, text });
    const before = { ...attach("y".repeat(30_001)), name: "before.txt" };
    expect(packAttachmentsIntoPrompt("q", [attach(cut)])).toBe(packAttachmentsIntoPrompt("q", [attach(whole)]));
    expect(packAttachmentsIntoPrompt("q", [before, attach(cut)])).toBe(packAttachmentsIntoPrompt("q", [before, attach(whole)]));
  });
});

describe("files from our writers and from LibreOffice", () => {
  let dir = "";
  const ours: Record<string, Uint8Array> = {};
  beforeAll(() => {
    dir = mkdtempSync(join(tmpdir(), "morvo-attach-"));
    ours.docx = buildDocx([
      { type: "heading", level: 1, inlines: [{ text: "Plan" }] },
      { type: "paragraph", inlines: [{ text: "Fish & " }, { text: "chips", bold: true }] },
      { type: "table", header: ["Day", "Meal"], rows: [["Mon", "Soup < stew"]] },
    ]);
    ours.pptx = buildPptx([
      { title: "Kick-off", bullets: ["Goals", "Risks & mitigations"] },
      { title: "Next", bullets: ["Ship"] },
    ]);
    ours.xlsx = buildXlsx([
      ["Name", "Count"],
      ["Ann", "3"],
      ["Bo", ""],
    ]);
    for (const [kind, bytes] of Object.entries(ours)) writeFileSync(join(dir, `ours.${kind}`), bytes);
    const office = spawnSync(
      "soffice",
      [`-env:UserInstallation=file://${join(dir, "profile")}`, "--headless", "--norestore", "--convert-to", "docx", "--outdir", join(dir, "lo"), join(dir, "ours.docx")],
      { timeout: 120_000 },
    );
    expect(office.status).toBe(0);
    for (const kind of ["pptx", "xlsx"]) {
      const run = spawnSync(
        "soffice",
        [`-env:UserInstallation=file://${join(dir, "profile")}`, "--headless", "--norestore", "--convert-to", kind, "--outdir", join(dir, "lo"), join(dir, `ours.${kind}`)],
        { timeout: 120_000 },
      );
      expect(run.status).toBe(0);
    }
  }, 400_000);
  afterAll(() => {
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  const expected = {
    docx: "Plan\nFish & chips\nDay\tMeal\nMon\tSoup < stew",
    pptx: "## Slide 1\nKick-off\nGoals\nRisks & mitigations\n\n## Slide 2\nNext\nShip",
    xlsx: "## Sheet1\nName\tCount\nAnn\t3\nBo",
  } as const;

  it.each(["docx", "pptx", "xlsx"] as const)("%s", async (kind) => {
    expect(await extractOfficeText(kind, ours[kind])).toBe(expected[kind]);
    const converted = new Uint8Array(readFileSync(join(dir, "lo", `ours.${kind}`)));
    expect(await extractOfficeText(kind, converted)).toBe(expected[kind]);
  });
});
