// The exported files opened by real readers: unzip, xmllint, LibreOffice, qpdf and poppler.
import { spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { ArtifactInput } from "./artifacts";
import { parseCsv } from "./csv";
import { exportArtifact, type ExportFormat } from "./export";

// LibreOffice takes several seconds to start; each call converts every file of one kind.
const OFFICE_TIMEOUT = 300_000;

const PLAN = [
  "# Quarterly plan — Ελληνικά",
  "",
  "Intro with **bold**, *italic* and `code` text. Кириллица и 中文 end.",
  "",
  "\x1b[31mred\x1b[0m alert\x07 done",
  "",
  "- first item",
  "1. second item",
  "> a quoted line",
  "",
  "```",
  "let x = 1;",
  "\tindented",
  "```",
  "",
  "| Item | Cost | Note |",
  "|---|---|---|",
  "| Tea | $1,200.50 | Ελληνικά |",
  "| Code | 007 | 12% |",
  "| Big | 1234567890123456 | -$3.10 |",
  "",
  "## Second slide",
  "- bullet Кириллица",
].join("\n");

const LOG = [
  "# Build log",
  "",
  "\x1b[1;32mPASS\x1b[0m unit \x00\x08\x0b\x0c\x1f\x7f tests",
  "Checked 3, 4 and \uFFFF 5",
  "",
  "```",
  "\x1b[2K\rprogress 100%",
  "```",
].join("\n");

const LONG = Array.from({ length: 60 }, (_, i) => `## Part ${i + 1}\n\nParagraph ${i + 1} ${"lorem ipsum dolor ".repeat(20)}\n\n- point ${i + 1}`).join("\n\n");

// Cells a spreadsheet would run as formulas, a row wider than its header, and C1 controls a PDF font would draw.
const HOSTILE = [
  "Next\u0085line and \u009b31m escape \u0080\u009f done",
  "",
  "| Cell | Other |",
  "|---|---|",
  '| =HYPERLINK("http://127.0.0.1:9/x","click") | +1+2 |',
  "| -3.5 | @SUM(1+1) |",
  "| wide | row | of four | cells |",
  "| after | wide |",
].join("\n");

// Carriage returns alone inside a table cell and a slide's line, where XML would read them as line feeds.
const RETURNS = ["| Step | Output |", "|---|---|", "| fetch | 10%\r50%\r100% |", "| short |", "", "done\rfinally"].join("\n");

const FIXTURES: Record<string, ArtifactInput> = {
  plan: { title: "Plan ü", kind: "markdown", content: PLAN },
  log: { title: "Build log", kind: "markdown", content: LOG },
  long: { title: "Long report", kind: "markdown", content: LONG },
  hostile: { title: "Hostile", kind: "markdown", content: HOSTILE },
  returns: { title: "Returns", kind: "markdown", content: RETURNS },
  widget: { title: "Widget", kind: "html", content: "<html><head><style>p{}</style></head><body><h2>Widget (1)</h2><p>Café “menu” — 3 items…</p><pre>a &amp;lt; b</pre></body></html>" },
};

let dir = "";
const file = (name: string, format: ExportFormat) => join(dir, `${name}.${format}`);

function tool(command: string, args: string[], timeout = 60_000) {
  const result = spawnSync(command, args, { encoding: "utf8", timeout, env: { ...process.env, LC_ALL: "C.UTF-8" } });
  if (result.error) throw result.error;
  return result;
}

function ok(command: string, args: string[], timeout?: number): string {
  const result = tool(command, args, timeout);
  if (result.status !== 0) throw new Error(`${command} ${args.join(" ")} exited ${result.status}: ${result.stderr}${result.stdout}`);
  return result.stdout;
}

/** Converts every given file in one LibreOffice run and returns the output paths in the same order. */
function soffice(target: string, extension: string, inputs: string[]): string[] {
  const out = join(dir, `office-${extension}`);
  ok("soffice", [`-env:UserInstallation=file://${join(dir, "profile")}`, "--headless", "--norestore", "--convert-to", target, "--outdir", out, ...inputs], OFFICE_TIMEOUT);
  return inputs.map((input) => join(out, input.slice(dir.length + 1).replace(/\.\w+$/, `.${extension}`)));
}

/** Runs a Python program with Debian's interpreter, where python3-docx and python3-openpyxl live; it prints JSON. */
const python = (program: string, ...args: string[]) => JSON.parse(ok("/usr/bin/python3", ["-c", program, ...args]));

const squash = (text: string) => text.replace(/\s+/g, " ").trim();
const withoutBom = (text: string) => text.replace(/^\uFEFF/, "");

beforeAll(() => {
  dir = mkdtempSync(join(tmpdir(), "morvo-export-"));
  for (const [name, artifact] of Object.entries(FIXTURES)) {
    const formats: ExportFormat[] = artifact.kind === "html" ? ["pdf"] : ["docx", "xlsx", "pptx", "pdf", "csv"];
    for (const format of formats) writeFileSync(file(name, format), exportArtifact(artifact, format).bytes);
  }
});

afterAll(() => {
  if (dir) rmSync(dir, { recursive: true, force: true });
});

const PACKAGES = ["plan", "log", "long"].flatMap((name) => (["docx", "xlsx", "pptx"] as const).map((format) => [name, format] as const));

describe("Office packages", () => {
  it.each(PACKAGES)("%s.%s passes unzip -t and every part passes xmllint", (name, format) => {
    const path = file(name, format);
    expect(ok("unzip", ["-t", path])).toContain("No errors detected");
    const parts = ok("unzip", ["-Z1", path]).split("\n").filter(Boolean);
    expect(parts).toContain("[Content_Types].xml");
    const into = join(dir, `parts-${name}-${format}`);
    mkdirSync(into);
    ok("unzip", ["-q", "-o", path, "-d", into]);
    const result = tool("xmllint", ["--noout", ...parts.map((part) => join(into, part))]);
    expect(result.stderr).toBe("");
    expect(result.status).toBe(0);
  });

  it(
    "LibreOffice reads the Word documents back as the text that went in",
    () => {
      const [plan, log] = soffice("txt:Text (encoded):UTF8", "txt", [file("plan", "docx"), file("log", "docx"), file("long", "docx")]).map((path) =>
        withoutBom(readFileSync(path, "utf8")).split(/\r?\n/).filter((line) => line !== ""),
      );
      expect(plan).toEqual([
        "Quarterly plan — Ελληνικά",
        "Intro with bold, italic and code text. Кириллица и 中文 end.",
        "[31mred[0m alert done",
        "• first item",
        "• second item",
        "a quoted line",
        "let x = 1;",
        "\tindented",
        "Item", "Cost", "Note",
        "Tea", "$1,200.50", "Ελληνικά",
        "Code", "007", "12%",
        "Big", "1234567890123456", "-$3.10",
        "Second slide",
        "• bullet Кириллица",
      ]);
      // The carriage return inside the code line reaches the reader as itself, and its text export ends a line there.
      expect(log).toEqual(["Build log", "[1;32mPASS[0m unit \x7f tests Checked 3, 4 and  5", "[2K", "progress 100%"]);
    },
    OFFICE_TIMEOUT,
  );

  it(
    "LibreOffice reads the workbooks back with numbers as numbers and the rest as text",
    () => {
      const [plan, log] = soffice("csv:Text - txt - csv (StarCalc):44,34,76,1", "csv", [file("plan", "xlsx"), file("log", "xlsx")]).map((path) =>
        withoutBom(readFileSync(path, "utf8")),
      );
      expect(parseCsv(plan)).toEqual([
        ["Item", "Cost", "Note"],
        ["Tea", "1200.5", "Ελληνικά"],
        ["Code", "007", "12%"],
        ["Big", "1234567890123456", "-3.1"],
      ]);
      // Text cells come back quoted, numbers bare.
      expect(plan.split(/\r?\n/).slice(1, 4)).toEqual(['"Tea",1200.5,"Ελληνικά"', '"Code","007","12%"', '"Big","1234567890123456",-3.1']);
      expect(parseCsv(log)).toEqual([
        ["Build log"],
        ["[1;32mPASS[0m unit \x7f tests"],
        ["Checked 3, 4 and  5"],
        ["```"],
        ["[2K"],
        ["progress 100%"],
        ["```"],
      ]);
    },
    OFFICE_TIMEOUT,
  );

  it(
    "LibreOffice shows one page per slide with the slides' text",
    () => {
      const [plan, log] = soffice("pdf", "pdf", [file("plan", "pptx"), file("log", "pptx")]);
      expect(ok("pdfinfo", [plan])).toMatch(/^Pages:\s+2$/m);
      expect(squash(ok("pdftotext", [plan, "-"]))).toBe(
        squash("Quarterly plan — Ελληνικά Intro with bold, italic and code text. Кириллица и 中文 end. [31mred[0m alert done first item second item a quoted line Second slide bullet Кириллица"),
      );
      expect(ok("pdfinfo", [log])).toMatch(/^Pages:\s+1$/m);
      expect(squash(ok("pdftotext", [log, "-"]))).toBe("Build log [1;32mPASS[0m unit \x7f tests Checked 3, 4 and 5");
    },
    OFFICE_TIMEOUT,
  );
});

describe("hostile cells and rows", () => {
  it(
    "LibreOffice opens the CSV with no formula: the risky cells stay text, plain numbers stay numbers",
    () => {
      const [book] = soffice("xlsx", "xlsx", [file("hostile", "csv")]);
      const cells = python(
        "import json,sys,openpyxl\n" +
          "ws = openpyxl.load_workbook(sys.argv[1]).active\n" +
          "print(json.dumps([[[c.value, c.data_type] for c in r if c.value is not None] for r in ws.iter_rows()]))",
        book,
      );
      expect(cells).toEqual([
        [["Cell", "s"], ["Other", "s"]],
        [["'=HYPERLINK(\"http://127.0.0.1:9/x\",\"click\")", "s"], ["'+1+2", "s"]],
        [[-3.5, "n"], ["'@SUM(1+1)", "s"]],
        [["wide", "s"], ["row", "s"], ["of four", "s"], ["cells", "s"]],
        [["after", "s"], ["wide", "s"]],
      ]);
    },
    OFFICE_TIMEOUT,
  );

  it("python-docx reads every row through the grid: as wide as the widest row, short rows padded with empty cells", () => {
    const table = python(
      "import json,sys,docx\n" +
        "t = docx.Document(sys.argv[1]).tables[0]\n" +
        "print(json.dumps({'columns': len(t.columns), 'rows': [[c.text for c in r.cells] for r in t.rows]}))",
      file("hostile", "docx"),
    );
    expect(table).toEqual({
      columns: 4,
      rows: [
        ["Cell", "Other", "", ""],
        ['=HYPERLINK("http://127.0.0.1:9/x","click")', "+1+2", "", ""],
        ["-3.5", "@SUM(1+1)", "", ""],
        ["wide", "row", "of four", "cells"],
        ["after", "wide", "", ""],
      ],
    });
  });

  it("the PDF shows C1 controls as spaces, not as glyphs", () => {
    const path = file("hostile", "pdf");
    expect(ok("qpdf", ["--check", path])).toContain("No syntax or stream encoding errors found");
    const text = ok("pdftotext", [path, "-"]);
    expect(squash(text).startsWith("Hostile Next line and 31m escape done")).toBe(true);
    expect(text).not.toMatch(/[\u2026\u20ac\u0080-\u009f\u201a-\u201e\u2039\u203a\u0152\u0153\u017d\u017e\u0160\u0161\u0178\u02c6\u02dc\u2122]/);
  });
});

describe("carriage returns", () => {
  it("come back as carriage returns, not line feeds, from the Word, Excel and slide files", () => {
    const read = python(
      "import json,sys,zipfile,docx,openpyxl\n" +
        "import xml.etree.ElementTree as ET\n" +
        "word = docx.Document(sys.argv[1]).tables[0]\n" +
        "sheet = openpyxl.load_workbook(sys.argv[2]).active\n" +
        "slide = ET.fromstring(zipfile.ZipFile(sys.argv[3]).read('ppt/slides/slide1.xml'))\n" +
        "texts = [t.text for t in slide.iter('{http://schemas.openxmlformats.org/drawingml/2006/main}t')]\n" +
        "print(json.dumps({'docx': [[c.text for c in r.cells] for r in word.rows], 'xlsx': sheet['B2'].value, 'pptx': texts}))",
      file("returns", "docx"),
      file("returns", "xlsx"),
      file("returns", "pptx"),
    );
    expect(read.docx).toEqual([
      ["Step", "Output"],
      ["fetch", "10%\r50%\r100%"],
      ["short", ""],
    ]);
    expect(read.xlsx).toBe("10%\r50%\r100%");
    expect(read.pptx).toContain("done\rfinally");
  });
});

describe("PDF files", () => {
  const pageCount = (path: string) => Number(/\/Count (\d+)/.exec(readFileSync(path, "latin1"))![1]);

  it.each(["plan", "log", "long", "widget"])("%s.pdf passes qpdf --check and pdfinfo counts its pages", (name) => {
    const path = file(name, "pdf");
    expect(ok("qpdf", ["--check", path])).toContain("No syntax or stream encoding errors found");
    const pages = Number(/^Pages:\s+(\d+)$/m.exec(ok("pdfinfo", [path]))![1]);
    expect(pages).toBe(pageCount(path));
    if (name === "long") expect(pages).toBeGreaterThan(2);
  });

  it("pdftotext gives back the text, with the characters the fonts cannot show replaced", () => {
    expect(squash(ok("pdftotext", [file("plan", "pdf"), "-"]))).toBe(
      squash(
        "Plan ü Quarterly plan - ???????? Intro with bold, italic and code text. ????????? ? ?? end. [31mred [0m alert done - first item - second item " +
          "a quoted line let x = 1; indented Item Cost Note Tea $1,200.50 ???????? Code 007 12% Big 1234567890123456 -$3.10 Second slide - bullet ?????????",
      ),
    );
    expect(squash(ok("pdftotext", [file("widget", "pdf"), "-"]))).toBe('Widget Widget (1) Café "menu" - 3 items... a &lt; b');
    const long = squash(ok("pdftotext", [file("long", "pdf"), "-"]));
    for (let i = 1; i <= 60; i++) expect(long).toContain(`Part ${i} Paragraph ${i} lorem ipsum`);
  });
});

describe("CSV files", () => {
  it("reads back as the rows that went in", () => {
    const csv = readFileSync(file("plan", "csv"), "utf8");
    expect(csv.endsWith("\r\n")).toBe(true);
    expect(parseCsv(csv)).toEqual([
      ["Item", "Cost", "Note"],
      ["Tea", "$1,200.50", "Ελληνικά"],
      ["Code", "007", "12%"],
      ["Big", "1234567890123456", "'-$3.10"],
    ]);
    expect(readdirSync(dir)).toContain("plan.csv");
  });
});
