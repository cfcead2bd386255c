#!/usr/bin/env node
// Export of a large document to DOCX, XLSX, PPTX and PDF by our writers, beside LibreOffice converting
// the same content in the same run. Prints both times per format and the ratio (target: ours ≥ 10 × faster).
//
// The peer gets the content in a form it reads: the HTML export of the same blocks for DOCX and PDF, the
// same rows as CSV for XLSX, and our deck for PPTX (Impress reads no Markdown or HTML). Each LibreOffice
// figure is the median of whole conversions, start-up included, as a user would run them; its bare start-up
// (converting a one-line file) is measured apart, and the target applies to the conversion without it.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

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

  const peer = {
    docx: medianOf(["--infilter=HTML (StarWriter)", "--convert-to", "docx:MS Word 2007 XML", join(dir, "doc.html")]),
    xlsx: medianOf(["--convert-to", "xlsx:Calc MS Excel 2007 XML", join(dir, "rows.csv")]),
    pptx: medianOf(["--convert-to", "pptx:Impress MS PowerPoint 2007 XML", join(dir, "deck.pptx")]),
    pdf: medianOf(["--infilter=HTML (StarWriter)", "--convert-to", "pdf:writer_pdf_Export", join(dir, "doc.html")]),
  };
  const outputs = { docx: "doc.docx", xlsx: "rows.xlsx", pptx: "deck.pptx", pdf: "doc.pdf" };
  for (const [format, name] of Object.entries(outputs)) {
    if (statSync(join(dir, "out", name)).size === 0) throw new Error(`LibreOffice wrote an empty ${format}`);
  }

  const ours = {};
  for (const format of Object.keys(peer)) ours[format] = timeOurs(() => exportArtifact(artifact, format));

  console.log(`export of one document: ${content.length} characters, ${blocks.length} blocks, ${rows.length} sheet rows, ${pages} PDF pages`);
  console.log(`LibreOffice start-up alone: ${startup.toFixed(0)} ms (median of ${runs})`);
  console.log("format   ours (ms)   LibreOffice (ms)   ratio        ratio without LibreOffice's start-up (target >= 10 x)");
  let oursTotal = 0;
  let peerTotal = 0;
  for (const format of Object.keys(peer)) {
    oursTotal += ours[format];
    peerTotal += peer[format];
    const ratio = peer[format] / ours[format];
    const warm = Math.max(0, peer[format] - startup) / ours[format];
    console.log(
      `${format.padEnd(8)} ${ours[format].toFixed(1).padStart(9)}   ${peer[format].toFixed(0).padStart(16)}   ${`${ratio.toFixed(1)} x`.padEnd(12)} ${warm.toFixed(1)} x${warm >= 10 ? "" : "  (below the 10 x target)"}`,
    );
  }
  const total = peerTotal / oursTotal;
  const warmTotal = Math.max(0, peerTotal - Object.keys(peer).length * startup) / oursTotal;
  console.log(`${"all".padEnd(8)} ${oursTotal.toFixed(1).padStart(9)}   ${peerTotal.toFixed(0).padStart(16)}   ${`${total.toFixed(1)} x`.padEnd(12)} ${warmTotal.toFixed(1)} x (target: at least 10 x)`);
  console.log(`sizes (bytes): ${Object.entries(files).map(([f, b]) => `${f} ${b.length}`).join(", ")}; LibreOffice pdf ${readFileSync(join(dir, "out", "doc.pdf")).length}`);
} finally {
  rmSync(dir, { recursive: true, force: true });
}
