#!/usr/bin/env node
// Export of a large document to DOCX, XLSX, PPTX and PDF by our writers, beside LibreOffice converting
// the same content in the same run. Prints both times per format and the ratio (target: ours ≥ 10 × faster).
//
// The peer gets the content in a form it reads: the HTML export of the same blocks for DOCX and PDF, the
// same rows as CSV for XLSX, and our deck for PPTX (Impress reads no Markdown or HTML). The target applies
// to LibreOffice's marginal cost: one process converts one copy of the input, another converts 1 + EXTRA
// copies, and the difference divided by EXTRA is what one more file costs it with its start-up and loading
// already paid (median of at least three pairs of runs; a difference at or below nothing is printed as within
// the noise, never as 0). Whole conversions, start-up included, are printed beside it, each row with its load.
import { execFileSync } from "node:child_process";
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { loadAverage, loadNow, loadOver } from "./load-average.mjs";

const root = join(dirname(fileURLToPath(import.meta.url)), "..");
const web = join(root, "web");
const { runnerImport } = await import(pathToFileURL(join(web, "node_modules/vite/dist/node/index.js")).href);
const load = async (path) => (await runnerImport(join(web, path), { configFile: false, logLevel: "error" })).module;
const { exportArtifact } = await load("documents/export.ts");
const { htmlDocument } = await load("documents/html.ts");
const { parseMarkdownBlocks } = await load("documents/model.ts");
const { markdownRows, csvText } = await load("documents/csv.ts");

function largeDocument() {
  const parts = ["# Annual operations review", "", "| Region | Quarter | Units | Revenue | Cost | Margin |", "|---|---|---|---|---|---|"];
  for (let r = 1; r <= 1500; r++) {
    parts.push(`| Region ${r % 17} | Q${(r % 4) + 1} | ${(r * 37) % 9000} | $${((r * 7919) % 900_000).toLocaleString("en-US")}.50 | ${(r * 13) % 5000} | ${(r % 40) + 5}% |`);
  }
  for (let s = 1; s <= 330; s++) {
    parts.push(
      "",
      `## Section ${s}: findings and actions`,
      "",
      `The team reviewed **area ${s}** with *care* and noted \`item-${s}\` among the open points. ` +
        "Deliveries were steady through the period, with a few delays that the suppliers explained in their reports. ".repeat(3),
      "",
      `- Follow up with owner ${s} on the budget line`,
      `- Confirm the schedule for phase ${s + 1}`,
      `1. Publish the summary for group ${s % 9}`,
      "",
      `> Progress in area ${s} matched the plan; risks stay as listed.`,
      "",
      "| Metric | Target | Actual |",
      "|---|---|---|",
      `| Throughput | ${s * 10} | ${s * 10 + 3} |`,
      `| Defects | ${s % 7} | ${s % 5} |`,
      "",
      `### Notes ${s}`,
      "",
      "```",
      `report --section ${s} --format table`,
      "```",
    );
  }
  return parts.join("\n");
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

function timeOurs(fn, runs = 5) {
  fn();
  const times = [];
  for (let i = 0; i < runs; i++) {
    const started = performance.now();
    fn();
    times.push(performance.now() - started);
  }
  return median(times);
}

const dir = mkdtempSync(join(tmpdir(), "morvo-bench-export-"));
const loadAtStart = loadAverage();
try {
  const content = largeDocument();
  const artifact = { title: "Annual operations review", kind: "markdown", content };
  const blocks = parseMarkdownBlocks(content).blocks;
  const rows = markdownRows(content);
  const files = {};
  for (const format of ["docx", "xlsx", "pptx", "pdf"]) files[format] = exportArtifact(artifact, format).bytes;
  const pages = (new TextDecoder("latin1").decode(files.pdf).match(/\/Type \/Page /g) ?? []).length;

  writeFileSync(join(dir, "doc.html"), htmlDocument(artifact.title, blocks));
  writeFileSync(join(dir, "rows.csv"), csvText(rows[0], rows.slice(1)) + "\r\n");
  writeFileSync(join(dir, "deck.pptx"), files.pptx);
  writeFileSync(join(dir, "tiny.txt"), "start\n");

  const profile = `-env:UserInstallation=file://${join(dir, "profile")}`;
  const soffice = (args) => {
    const started = performance.now();
    execFileSync("soffice", [profile, "--headless", "--norestore", ...args, "--outdir", join(dir, "out")], { stdio: "ignore", timeout: 600_000 });
    return performance.now() - started;
  };
  soffice(["--convert-to", "odt", join(dir, "tiny.txt")]); // creates the profile
  // LibreOffice runs as a fresh process each time, as a user's conversion does: its start-up (converting a
  // one-line text) is measured apart, and each figure is the median of several runs, like ours.
  const runs = Number(process.env.RUNS || 3);
  const medianOf = (args) => median(Array.from({ length: runs }, () => soffice(args)));
  const startup = medianOf(["--convert-to", "odt", join(dir, "tiny.txt")]);

  const conversions = {
    docx: { args: ["--infilter=HTML (StarWriter)", "--convert-to", "docx:MS Word 2007 XML"], input: "doc.html" },
    xlsx: { args: ["--convert-to", "xlsx:Calc MS Excel 2007 XML"], input: "rows.csv" },
    pptx: { args: ["--convert-to", "pptx:Impress MS PowerPoint 2007 XML"], input: "deck.pptx" },
    pdf: { args: ["--infilter=HTML (StarWriter)", "--convert-to", "pdf:writer_pdf_Export"], input: "doc.html" },
  };
  const EXTRA = Number(process.env.EXTRA || 4);
  // A difference of two timings is noisier than either: one pair can come out at or below nothing, so the
  // marginal cost takes at least three pairs whatever RUNS says, the smoke run's too.
  const pairs = Math.max(3, runs);
  // Copies of each input under other names, in a folder of their own so outputs never overwrite the inputs.
  const copies = (input, count) =>
    Array.from({ length: count }, (_, i) => {
      const [base, ext] = input.split(".");
      const file = join(dir, "copies", `${base}-${i}.${ext}`);
      mkdirSync(join(dir, "copies"), { recursive: true });
      copyFileSync(join(dir, input), file);
      return file;
    });
  const peer = {};
  const marginal = {};
  const loads = {};
  for (const [format, { args, input }] of Object.entries(conversions)) {
    loads[format] = [loadNow()];
    peer[format] = medianOf([...args, join(dir, input)]);
    const files = copies(input, 1 + EXTRA);
    const one = [];
    const more = [];
    for (let run = 0; run < pairs; run++) {
      // Alternating which runs first, so neither always meets a warmer disk cache.
      if (run % 2 === 0) {
        one.push(soffice([...args, files[0]]));
        more.push(soffice([...args, ...files]));
      } else {
        more.push(soffice([...args, ...files]));
        one.push(soffice([...args, files[0]]));
      }
    }
    // At or below nothing, the extra copies cost less than the noise of the runs: no figure, rather than 0.
    const extra = (median(more) - median(one)) / EXTRA;
    marginal[format] = extra > 0 ? extra : null;
    loads[format].push(loadNow());
  }
  const outputs = { docx: "doc.docx", xlsx: "rows.xlsx", pptx: "deck.pptx", pdf: "doc.pdf" };
  for (const [format, name] of Object.entries(outputs)) {
    if (statSync(join(dir, "out", name)).size === 0) throw new Error(`LibreOffice wrote an empty ${format}`);
  }

  const ours = {};
  for (const format of Object.keys(peer)) {
    ours[format] = timeOurs(() => exportArtifact(artifact, format));
    loads[format].push(loadNow());
  }

  console.log(`measured at ${loadAtStart}; at the end ${loadAverage()}`);
  console.log(`export of one document: ${content.length} characters, ${blocks.length} blocks, ${rows.length} sheet rows, ${pages} PDF pages`);
  console.log(`LibreOffice start-up alone: ${startup.toFixed(0)} ms (median of ${runs}); one more file measured over ${EXTRA} extra copies, median of ${pairs} pairs of runs`);
  console.log("format   ours (ms)   LibreOffice whole (ms)   ratio     LibreOffice one more file (ms)   ratio (target >= 10 x)   load");
  let oursTotal = 0;
  let marginalTotal = 0;
  const measured = Object.keys(peer).filter((format) => marginal[format] !== null);
  for (const format of Object.keys(peer)) {
    const whole = peer[format] / ours[format];
    const more = marginal[format];
    if (more !== null) {
      oursTotal += ours[format];
      marginalTotal += more;
    }
    const ratio = more === null ? "not measured" : `${(more / ours[format]).toFixed(1)} x${more / ours[format] >= 10 ? "" : "  (below the 10 x target)"}`;
    console.log(
      `${format.padEnd(8)} ${ours[format].toFixed(1).padStart(9)}   ${peer[format].toFixed(0).padStart(22)}   ${`${whole.toFixed(1)} x`.padEnd(9)} ${(more === null ? "within the runs' noise" : more.toFixed(1)).padStart(30)}   ${ratio}   (${loadOver(loads[format])})`,
    );
  }
  const allLoads = Object.values(loads).flat();
  if (measured.length > 0) {
    const of = measured.length < Object.keys(peer).length ? ` (of ${measured.join(", ")})` : "";
    console.log(`${"all".padEnd(8)} ${oursTotal.toFixed(1).padStart(9)}   ${"".padStart(22)}   ${"".padEnd(9)} ${marginalTotal.toFixed(1).padStart(30)}   ${(marginalTotal / oursTotal).toFixed(1)} x (target: at least 10 x)${of}   (${loadOver(allLoads)})`);
  }
  console.log(`sizes (bytes): ${Object.entries(files).map(([f, b]) => `${f} ${b.length}`).join(", ")}; LibreOffice pdf ${readFileSync(join(dir, "out", "doc.pdf")).length}`);
} finally {
  rmSync(dir, { recursive: true, force: true });
}
