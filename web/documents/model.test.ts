import { describe, expect, it } from "vitest";
import { markdownSlides, parseInlineRuns, parseMarkdownBlocks, runsText, splitTableRow } from "./model";

describe("parseInlineRuns", () => {
  it.each([
    ["plain only", [{ text: "plain only" }]],
    ["a `x*y` b", [{ text: "a " }, { text: "x*y", code: true }, { text: " b" }]],
    ["***both*** **bold** *it*", [{ text: "both", bold: true, italic: true }, { text: " " }, { text: "bold", bold: true }, { text: " " }, { text: "it", italic: true }]],
    ["see [docs](https://x.test/a?b=1) now", [{ text: "see " }, { text: "docs", link: "https://x.test/a?b=1" }, { text: " now" }]],
    ["snake_case _not em_", [{ text: "snake_case _not em_" }]],
    ["`` and ** and [] and [a](b c)", [{ text: "`` and ** and [] and [a](b c)" }]],
    ["***a** rest", [{ text: "*" }, { text: "a", bold: true }, { text: " rest" }]],
    ["`*not bold*`", [{ text: "*not bold*", code: true }]],
  ])("%j", (text, runs) => {
    expect(parseInlineRuns(text)).toEqual(runs);
  });

  // Quadratic scanning would take minutes here and trip the test timeout.
  it("reads long runs of unclosed markers back as plain text", () => {
    for (const marker of ["[", "[](", "*", "**", "`"]) {
      const text = marker.repeat(50_000) + "x".repeat(50_000);
      expect(runsText(parseInlineRuns(text))).toBe(text);
    }
  });
});

describe("parseMarkdownBlocks", () => {
  it("reads each block kind in order", () => {
    const md = [
      "# Title ##",
      "first line",
      "  second **bold**",
      "",
      "- bullet",
      "   2) numbered",
      "> quoted",
      "| A | B |",
      "|---|:-:|",
      "| 1 | 2 | 3 |",
      "after",
      "```js",
      "  code",
      "",
      "```",
      "### C#",
    ].join("\r\n");
    expect(parseMarkdownBlocks(md).blocks).toEqual([
      { type: "heading", level: 1, inlines: [{ text: "Title" }] },
      { type: "paragraph", inlines: [{ text: "first line second " }, { text: "bold", bold: true }] },
      { type: "listItem", inlines: [{ text: "bullet" }] },
      { type: "listItem", inlines: [{ text: "numbered" }] },
      { type: "quote", inlines: [{ text: "quoted" }] },
      { type: "table", header: ["A", "B"], rows: [["1", "2", "3"]] },
      { type: "paragraph", inlines: [{ text: "after" }] },
      { type: "code", text: "  code\n" },
      { type: "heading", level: 3, inlines: [{ text: "C#" }] },
    ]);
  });

  it.each([
    ["---", [{ type: "paragraph", inlines: [{ text: "---" }] }]],
    ["####### seven", [{ type: "paragraph", inlines: [{ text: "####### seven" }] }]],
    ["a | b\nplain", [{ type: "paragraph", inlines: [{ text: "a | b plain" }] }]],
    ["~~~\nx\n```\ny\n~~~\nz", [{ type: "code", text: "x\n```\ny" }, { type: "paragraph", inlines: [{ text: "z" }] }]],
    ["```\nunclosed\n# not a heading", [{ type: "code", text: "unclosed\n# not a heading" }]],
    ["text\n# H", [{ type: "paragraph", inlines: [{ text: "text" }] }, { type: "heading", level: 1, inlines: [{ text: "H" }] }]],
    ["", []],
  ])("%j", (md, blocks) => {
    expect(parseMarkdownBlocks(md).blocks).toEqual(blocks);
  });

  it("splits table rows at every bar and trims cells", () => {
    expect(splitTableRow("  | a |  b|c |  ")).toEqual(["a", "b", "c"]);
    expect(splitTableRow("a||b")).toEqual(["a", "", "b"]);
  });
});

describe("markdownSlides", () => {
  it.each([
    ["# One\npara\n- item\n> q\n### small\n```\ncode\n```\n## Two", [{ title: "One", bullets: ["para", "item", "q"] }, { title: "Two", bullets: [] }]],
    ["- first\n- second\n- third", [{ title: "Slides", bullets: ["second", "third"] }]],
    ["Opening **words**\n\nnext", [{ title: "Opening words", bullets: ["next"] }]],
    ["", [{ title: "Slides", bullets: [] }]],
  ])("%j", (md, slides) => {
    expect(markdownSlides(md)).toEqual(slides);
  });
});
