import { describe, expect, it } from "vitest";
import { parseMarkdownBlocks, type Block } from "./model";
import { buildPdf, layoutPdf, pdfString, textWidth, wrapRuns, type Piece } from "./pdf";

const latin1 = (bytes: Uint8Array) => new TextDecoder("latin1").decode(bytes);
const body = (text: string, size = 10.5): Piece => ({ text, font: "body", size });
const lineTexts = (lines: Piece[][]) => lines.map((line) => line.map((p) => p.text).join(""));
/** Every "Tm (text)" of a page's operators, with its x and y. */
const shown = (ops: string) => [...ops.matchAll(/1 0 0 1 ([\d.]+) ([-\d.]+) Tm \((.*)\) Tj ET/g)].map((m) => ({ x: m[1], y: Number(m[2]), text: m[3] }));

describe("buildPdf", () => {
  it("writes a small document byte for byte", () => {
    const pdf = buildPdf("Hi", [{ type: "paragraph", inlines: [{ text: "Hello (x)" }] }]);
    expect(latin1(pdf)).toBe(
      "%PDF-1.4\n" +
        "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n" +
        "2 0 obj\n<< /Type /Pages /Kids [7 0 R] /Count 1 >>\nendobj\n" +
        "3 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>\nendobj\n" +
        "4 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>\nendobj\n" +
        "5 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>\nendobj\n" +
        "6 0 obj\n<< /Length 106 >>\nstream\n" +
        "BT /F2 19 Tf 1 0 0 1 72.00 706.23 Tm (Hi) Tj ET\n" +
        "BT /F1 10.5 Tf 1 0 0 1 72.00 676.68 Tm (Hello \\(x\\)) Tj ET\n" +
        "endstream\nendobj\n" +
        "7 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R /F2 4 0 R /F3 5 0 R >> >> /Contents 6 0 R >>\nendobj\n" +
        "xref\n0 8\n" +
        "0000000000 65535 f \n0000000009 00000 n \n0000000058 00000 n \n0000000115 00000 n \n" +
        "0000000212 00000 n \n0000000314 00000 n \n0000000409 00000 n \n0000000566 00000 n \n" +
        "trailer\n<< /Size 8 /Root 1 0 R >>\nstartxref\n712\n%%EOF\n",
    );
  });

  it("points every cross-reference entry at its object and startxref at the table, over several pages", () => {
    const md = Array.from({ length: 120 }, (_, i) => `Paragraph ${i} é “quoted” … ${"word ".repeat(30)}`).join("\n\n");
    const file = latin1(buildPdf("Many pages", parseMarkdownBlocks(md).blocks));
    const xrefAt = Number(/startxref\n(\d+)\n%%EOF\n$/.exec(file)![1]);
    expect(file.slice(xrefAt, xrefAt + 5)).toBe("xref\n");
    const entries = file.slice(xrefAt).split("\n").slice(3).filter((l) => / 00000 n $/.test(l));
    const objectCount = Number(/\/Size (\d+)/.exec(file)![1]) - 1;
    expect(entries).toHaveLength(objectCount);
    entries.forEach((entry, i) => {
      expect(entry).toHaveLength(19);
      const offset = Number(entry.slice(0, 10));
      expect(file.slice(offset, offset + `${i + 1} 0 obj\n`.length)).toBe(`${i + 1} 0 obj\n`);
    });
    const pages = Number(/\/Count (\d+)/.exec(file)![1]);
    expect(pages).toBeGreaterThan(5);
    expect(objectCount).toBe(5 + 2 * pages);
    for (const m of file.matchAll(/<< \/Length (\d+) >>\nstream\n/g)) {
      const start = m.index! + m[0].length;
      expect(file.slice(start + Number(m[1]), start + Number(m[1]) + 10)).toBe("\nendstream");
    }
    expect(file).not.toMatch(/CreationDate|ModDate|\/Info/);
  });
});

describe("pdfString and widths", () => {
  it.each([
    ["a(b)c\\d", "a\\(b\\)c\\\\d"],
    ["“quoted” ‘single’ – — • …", `"quoted" 'single' - - - ...`],
    ["café ÿ", "caf\u00e9 \u00ff"],
    ["emoji 😀 and 中文", "emoji ? and ??"],
    ["bell\x07 nl\n cr\r tab\t del\x7f", "bell  nl  cr  tab\t del "],
    ["c1\x80 nel\x85 csi\x9b apc\x9f nbsp\xa0", "c1  nel  csi  apc  nbsp\xa0"],
  ])("%j shows as %j", (text, mapped) => {
    expect(pdfString(text)).toBe(mapped);
  });

  it("writes é as the single byte E9", () => {
    const bytes = buildPdf("é", []);
    const at = latin1(bytes).indexOf("Tm (");
    expect(bytes[at + 4]).toBe(0xe9);
    expect(bytes[at + 5]).toBe(")".charCodeAt(0));
  });

  it.each([
    [body("Hello"), ((722 + 556 + 222 + 222 + 556) * 10.5) / 1000],
    [body("'`"), ((191 + 333) * 10.5) / 1000],
    [{ text: "'`", font: "bold", size: 10 } as Piece, 2.38 + 3.33],
    [{ text: "WAVE", font: "bold", size: 19 } as Piece, ((944 + 722 + 667 + 667) * 19) / 1000],
    [body("é…😀"), (3 * 556 * 10.5) / 1000],
    [{ text: "ab😀", font: "code", size: 9 } as Piece, (4 * 600 * 9) / 1000],
  ])("%j is %d points wide", (piece, width) => {
    expect(textWidth(piece)).toBeCloseTo(width, 9);
  });
});

describe("wrapRuns", () => {
  it("breaks at white space, never starts a line with it and drops it at a break", () => {
    const lines = wrapRuns([body("alpha beta   gamma")], textWidth(body("alpha beta")) + 1);
    expect(lineTexts(lines)).toEqual(["alpha beta", "gamma"]);
    expect(wrapRuns([body("   lead")], 468).map((l) => l[0].text)).toEqual(["lead"]);
  });

  it("breaks a word wider than the column character by character without splitting a surrogate pair", () => {
    const max = textWidth(body("mmmm"));
    expect(lineTexts(wrapRuns([body("ab mmmmmmmmmm cd")], max))).toEqual(["ab", "mmmm", "mmmm", "mm cd"]);
    const emoji = "😀".repeat(9);
    const lines = lineTexts(wrapRuns([body(emoji)], 556 * 4 * 0.0105 + 0.01));
    expect(lines.join("")).toBe(emoji);
    for (const line of lines) expect(line.length % 2).toBe(0);
  });

  it("keeps each piece's font across a break and gives one empty line for no text", () => {
    const bold: Piece = { text: "boldword", font: "bold", size: 10.5 };
    const lines = wrapRuns([body("plain "), bold], textWidth(bold) + 1);
    expect(lines.map((l) => l.map((p) => p.font))).toEqual([["body"], ["bold"]]);
    expect(wrapRuns([], 100)).toEqual([[]]);
    expect(wrapRuns([body("  ")], 100)).toEqual([[]]);
  });
});

describe("layout", () => {
  const pages = (blocks: Block[], title = "T") => layoutPdf(title, blocks);
  const para = (text: string): Block => ({ type: "paragraph", inlines: [{ text }] });

  it("gives one page with only the title for no blocks", () => {
    expect(pages([])).toEqual(["BT /F2 19 Tf 1 0 0 1 72.00 706.23 Tm (T) Tj ET"]);
  });

  it("sizes headings 19, 17, 15, 13, 11 and 11 points", () => {
    const ops = pages([1, 2, 3, 4, 5, 6].map((level) => ({ type: "heading", level, inlines: [{ text: `H${level}` }] }) as Block))[0];
    expect([...ops.matchAll(/\/F2 ([\d.]+) Tf .*\(H\d\)/g)].map((m) => Number(m[1]))).toEqual([19, 17, 15, 13, 11, 11]);
  });

  it("continues a paragraph at the top of a new page and never leaves a blank page", () => {
    const result = pages([para("word ".repeat(3000))]);
    expect(result.length).toBeGreaterThan(1);
    for (const page of result) {
      const ys = shown(page).map((s) => s.y);
      expect(ys.length).toBeGreaterThan(0);
      expect(Math.min(...ys)).toBeGreaterThanOrEqual(72);
    }
    expect(shown(result[1])[0]).toMatchObject({ x: "72.00", y: 720 });
  });

  it("shows list markers, quote bars, code and table rules as drawn", () => {
    const md = "- first **bold** item\n> said\n```\n" + "x".repeat(200) + "\n```\n| A | B |\n|---|---|\n| 1 | 2 |";
    const [ops] = pages(parseMarkdownBlocks(md).blocks);
    const lines = ops.split("\n");
    expect(lines[1]).toMatch(/^BT \/F1 10\.5 Tf 1 0 0 1 72 [\d.]+ Tm \(-\) Tj ET$/);
    expect(lines[2]).toMatch(/^BT \/F1 10\.5 Tf 1 0 0 1 88\.00 [\d.]+ Tm \(first \) Tj ET$/);
    expect(lines[3]).toMatch(/^BT \/F2 10\.5 Tf 1 0 0 1 [\d.]+ [\d.]+ Tm \(bold\) Tj ET$/);
    const quoteBar = lines.findIndex((l) => l.startsWith("0.6 0.6 0.6 RG 2 w 76 "));
    expect(lines[quoteBar]).toMatch(/^0\.6 0\.6 0\.6 RG 2 w 76 ([\d.]+) m 76 \1 l S$/);
    expect(lines[quoteBar + 1]).toContain("1 0 0 1 92.00");
    expect(ops).toContain(`BT /F3 9 Tf 1 0 0 1 72 `);
    expect(ops).toContain(`(${"x".repeat(200)}) Tj ET`);
    const rules = lines.filter((l) => l.startsWith("0.85 0.85 0.85 RG 0.5 w 72 "));
    expect(rules).toHaveLength(2);
    expect(rules[0]).toMatch(/^0\.85 0\.85 0\.85 RG 0\.5 w 72 ([\d.]+) m 540\.00 \1 l S$/);
    expect(shown(ops).filter((s) => ["A", "B", "1", "2"].includes(s.text)).map((s) => [s.text, s.x])).toEqual([
      ["A", "76.00"],
      ["B", "310.00"],
      ["1", "76.00"],
      ["2", "310.00"],
    ]);
  });

  it("moves a table row that does not fit to the next page whole", () => {
    const filler = Array.from({ length: 40 }, (_, i) => para(`line ${i}`));
    const cell = "tall ".repeat(60);
    const table: Block = { type: "table", header: ["H", "I"], rows: [[cell, "x"], [cell, "y"]] };
    const result = pages([...filler, table]);
    const rowPage = result.findIndex((p) => p.includes("(y)"));
    expect(rowPage).toBeGreaterThan(0);
    const rowLines = shown(result[rowPage]).filter((s) => s.text.startsWith("tall"));
    expect(rowLines.length).toBeGreaterThan(1);
    for (const page of result.slice(0, rowPage)) expect(page).not.toContain("(y)");
  });

  it("splits a quote or table row taller than a page across pages instead of running off it", () => {
    const text = Array.from({ length: 150 }, (_, i) => `q${i}`).join(" " + "pad ".repeat(22));
    const huge = "cell ".repeat(3000);
    for (const block of [{ type: "quote", inlines: [{ text }] } as Block, { type: "table", header: ["only"], rows: [[huge]] } as Block]) {
      const result = pages([block]);
      expect(result.length).toBeGreaterThan(1);
      for (const page of result) {
        for (const s of shown(page)) expect(s.y).toBeGreaterThanOrEqual(72 - 0.01);
      }
      const all = result.flatMap((p) => shown(p).map((s) => s.text)).join(" ");
      if (block.type === "quote") for (let i = 0; i < 150; i++) expect(all).toContain(`q${i}`);
      else expect(all.split("cell").length - 1).toBe(3000);
    }
  });
});
