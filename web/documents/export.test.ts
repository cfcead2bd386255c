import { describe, expect, it } from "vitest";
import type { ArtifactKind } from "./artifacts";
import { EXPORT_FORMATS, exportArtifact, isExportAllowed, safeFileName, type ExportFormat } from "./export";
import { zipTexts } from "./testing";

const ALL: ExportFormat[] = ["md", "txt", "html", "csv", "pdf", "docx", "xlsx", "pptx"];
const text = (bytes: Uint8Array) => new TextDecoder().decode(bytes);
const latin1 = (bytes: Uint8Array) => new TextDecoder("latin1").decode(bytes);

describe("formats per kind", () => {
  const allowed: Record<ArtifactKind, ExportFormat[]> = {
    markdown: ["md", "pdf", "docx", "pptx", "xlsx", "csv", "html"],
    html: ["html", "pdf", "txt"],
    code: ["txt"],
  };
  const cases = (Object.keys(allowed) as ArtifactKind[]).flatMap((kind) => ALL.map((format) => [kind, format, allowed[kind].includes(format)] as const));

  it.each(cases)("%s to %s allowed: %s", (kind, format, ok) => {
    expect(isExportAllowed(kind, format)).toBe(ok);
    const run = () => exportArtifact({ title: "T", kind, content: "# A\n\nb, c" }, format);
    if (ok) expect(run().filename).toBe(`T.${format}`);
    else expect(run).toThrow(new Error("UNSUPPORTED_EXPORT"));
  });

  it("lists formats in menu order, the default first", () => {
    expect(EXPORT_FORMATS).toEqual(allowed);
  });
});

describe("safeFileName", () => {
  it.each([
    ["Q3 plan: draft", "Q3-plan-draft"],
    ["  Über café  ", "ber-caf"],
    ["日本語の文書", "artifact"],
    ["!!!", "artifact"],
    ["a\tb", "ab"],
    ["snake_case - name", "snake_case---name"],
    ["../../etc/passwd", "etcpasswd"],
    ["", "artifact"],
  ])("%j gives %j", (title, stem) => {
    expect(safeFileName(title)).toBe(stem);
  });
});

describe("exportArtifact", () => {
  const md = "# Plan\n\nSome **bold** text, with a comma.\n\n| Item | Cost |\n|---|---|\n| Tea | $1,200.50 |\n- point";

  it("passes Markdown, code and text through unchanged, as UTF-8 without a byte-order mark", () => {
    const content = "é ✓\r\n<b>raw</b>";
    for (const [kind, format] of [["markdown", "md"], ["code", "txt"], ["html", "txt"], ["html", "html"]] as const) {
      const result = exportArtifact({ title: "x", kind, content }, format);
      expect(result.bytes[0]).not.toBe(0xef);
      expect(text(result.bytes)).toBe(content);
    }
  });

  it("gives each result its media type", () => {
    expect(exportArtifact({ title: "x", kind: "markdown", content: md }, "docx").mediaType).toBe(
      "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
    );
    expect(exportArtifact({ title: "x", kind: "html", content: "<p>a</p>" }, "html").mediaType).toBe("text/html; charset=utf-8");
    expect(exportArtifact({ title: "x", kind: "code", content: "a" }, "txt").mediaType).toBe("text/plain");
  });

  it("writes the first table as CSV with a final CRLF", () => {
    expect(text(exportArtifact({ title: "x", kind: "markdown", content: md }, "csv").bytes)).toBe("Item,Cost\r\nTea,\"$1,200.50\"\r\n");
  });

  it("exports prose with a comma as comma-separated cells and without one as a cell per line", () => {
    const csv = (content: string) => text(exportArtifact({ title: "x", kind: "markdown", content }, "csv").bytes);
    expect(csv("Apples, pears\nplums")).toBe("Apples, pears\r\nplums\r\n");
    expect(csv("Apples and pears\nplums")).toBe("Apples and pears\r\nplums\r\n");
  });

  it("writes the same rows to a sheet, reading money as numbers", () => {
    const sheet = zipTexts(exportArtifact({ title: "x", kind: "markdown", content: md }, "xlsx").bytes).get("xl/worksheets/sheet1.xml")!;
    expect(sheet).toContain('<c r="B2"><v>1200.50</v></c>');
    expect(sheet).toContain('<c r="A1" t="inlineStr"><is><t xml:space="preserve">Item</t></is></c>');
  });

  it("wraps Markdown in an HTML document titled by the artifact", () => {
    const html = text(exportArtifact({ title: "Plan <1>", kind: "markdown", content: md }, "html").bytes);
    expect(html).toContain("<title>Plan &lt;1&gt;</title>");
    expect(html).toContain("<p>Some <strong>bold</strong> text, with a comma.</p>");
  });

  it("leaves the title out of Word and puts it on top of the PDF", () => {
    const doc = zipTexts(exportArtifact({ title: "Title here", kind: "markdown", content: md }, "docx").bytes).get("word/document.xml")!;
    expect(doc).not.toContain("Title here");
    expect(doc).toContain(">Plan<");
    const pdf = latin1(exportArtifact({ title: "Title here", kind: "markdown", content: md }, "pdf").bytes);
    expect(pdf).toMatch(/BT \/F2 19 Tf 1 0 0 1 72\.00 706\.23 Tm \(Title here\) Tj ET\nBT \/F2 19 Tf [^\n]*\(Plan\)/);
  });

  it("reads an html artifact's blocks for the PDF, decoding each reference once", () => {
    const pdf = latin1(exportArtifact({ title: "W", kind: "html", content: "<h1>Head</h1><pre>&amp;lt;b&gt;</pre><div>skipped</div>" }, "pdf").bytes);
    expect(pdf).toContain("(Head)");
    expect(pdf).toContain("Tm (&lt;b>) Tj ET");
    expect(pdf).not.toContain("skipped");
  });

  it("builds slides from the headings", () => {
    const parts = zipTexts(exportArtifact({ title: "x", kind: "markdown", content: "# One\n- a\n# Two" }, "pptx").bytes);
    expect(parts.get("ppt/slides/slide1.xml")).toContain("<a:t>One</a:t>");
    expect(parts.get("ppt/slides/slide1.xml")).toContain("<a:t>a</a:t>");
    expect(parts.get("ppt/slides/slide2.xml")).toContain("<a:t>Two</a:t>");
    expect(parts.has("ppt/slides/slide3.xml")).toBe(false);
  });
});
