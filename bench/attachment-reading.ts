// Reading attachments in the page beside a peer doing the same work on the same file: `unzip -p` of the parts
// the format needs, cut at the same unpacked total, a plain tag strip, cut at the same text budget (for a
// CSV, the first bytes the budget can hold). Ours is timed from the picked file's data URL to its attachment,
// as the composer reads it on send; the longest stretch the page's thread was held meanwhile is reported
// beside it (the aim: none over 50 ms on an idle machine). Chromium and a bare WebKitGTK window, same page.
// With MORVO_BENCH_SMOKE set, small files stand in for the large ones.
//
//   bench/attachment-reading [rounds]        (or: cd web && npx jiti ../bench/attachment-reading.ts)

import { spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import {
  csvOfRows,
  docxOfParagraphs,
  pptxOfText,
  pptxOfTinySlides,
  pptxOfWhiteSpace,
  xlsxOfEmptyRows,
  xlsxOfOneLongSharedString,
  xlsxOfSharedStringsOverLimit,
  type HeavyDocument,
} from "../web/documents/attachments/heavy-documents";
import { MAX_ATTACHMENT_TEXT_CHARS, MAX_ZIP_TOTAL_BYTES } from "../web/documents/attachments/limits";
import { launchChromium, serveStatic } from "../web/e2e/harness";
import { buildTestPage } from "../web/e2e/pages/build-pages";
import { buildDir, reportsFromPeerWindow } from "./in-web-view";
import { loadAverage } from "./load-average.mjs";

const ROUNDS = Number(process.argv[2] ?? 3);
const SMOKE = Boolean(process.env.MORVO_BENCH_SMOKE);
/** The aim for the page's own work on an idle machine. */
const STRETCH_AIM_MS = 50;

const documents: HeavyDocument[] = SMOKE
  ? [xlsxOfEmptyRows(2, 1_000_000), pptxOfTinySlides(2000), docxOfParagraphs(1_000_000), csvOfRows(500_000)]
  : [
      xlsxOfEmptyRows(),
      pptxOfWhiteSpace(),
      pptxOfTinySlides(),
      pptxOfText(),
      docxOfParagraphs(),
      xlsxOfOneLongSharedString(),
      csvOfRows(),
      xlsxOfSharedStringsOverLimit(),
    ];

const PARTS: Record<string, string[]> = {
  xlsx: ["xl/sharedStrings.xml", "xl/worksheets/*.xml"],
  pptx: ["ppt/slides/*.xml"],
  docx: ["word/document.xml"],
};

function peerCommand(path: string): string {
  const kind = path.slice(path.lastIndexOf(".") + 1);
  if (kind === "csv") return `head -c ${(MAX_ATTACHMENT_TEXT_CHARS + 2) * 3} '${path}' | iconv -f utf-8 -t utf-8 -c | head -c ${MAX_ATTACHMENT_TEXT_CHARS} >/dev/null`;
  const parts = PARTS[kind].map((p) => `'${p}'`).join(" ");
  return `unzip -p '${path}' ${parts} | head -c ${MAX_ZIP_TOTAL_BYTES} | sed -e 's/<[^>]*>//g' | head -c ${MAX_ATTACHMENT_TEXT_CHARS} >/dev/null`;
}

function timePeer(path: string): number {
  const started = performance.now();
  const run = spawnSync("bash", ["-c", peerCommand(path)], { stdio: ["ignore", "ignore", "inherit"] });
  if (run.status !== 0) throw new Error(`the peer failed on ${path}`);
  return performance.now() - started;
}

interface Reading {
  ms: number;
  longest: number;
  chars: number;
  skipped: string[];
}
type Row = { name: string; peer: number[]; ours: Reading[] };

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

function printRows(engine: string, measured: Row[]) {
  const rows = [["file", "peer ms", "ours ms", "ratio (ours/peer)", "longest stretch ms", `aim ≤ ${STRETCH_AIM_MS}`, "text chars", "skipped"]];
  for (const { name, peer, ours } of measured) {
    const [peerMs, oursMs] = [median(peer), median(ours.map((r) => r.ms))];
    const longest = Math.max(...ours.map((r) => r.longest));
    rows.push([
      name,
      peerMs.toFixed(1),
      oursMs.toFixed(1),
      `${(oursMs / peerMs).toFixed(2)}×`,
      longest.toFixed(1),
      longest <= STRETCH_AIM_MS ? "met" : "missed",
      String(ours[0].chars),
      ours[0].skipped.join("; ") || "-",
    ]);
  }
  const widths = rows[0].map((_, column) => Math.max(...rows.map((row) => row[column].length)));
  console.log(`${engine}, median of ${ROUNDS} rounds (${loadAverage()})`);
  for (const row of rows) console.log(row.map((cell, column) => cell.padEnd(widths[column])).join("  "));
}

/** The same page in a bare WebKitGTK window (bench/peer/minimal_webview.c), peer runs interleaved from here. */
async function inWebKitGtk(pageDir: string, url: string, files: string[]): Promise<Row[]> {
  const peerProgram = join(buildDir, "morvo-bench-peer");
  if (!existsSync(peerProgram)) throw new Error(`${peerProgram} is missing: run scripts/build first`);
  const script = join(pageDir, "bench-script.js");
  writeFileSync(
    script,
    `(async () => {
      const t = window.webkit.messageHandlers.morvoTest;
      try {
        while (typeof window.readAttachment !== "function") await new Promise((done) => setTimeout(done, 20));
        const names = ${JSON.stringify(documents.map((d) => d.name))};
        for (let index = 0; index < names.length; index++) {
          const blob = await (await fetch("case-" + index)).blob();
          const url = await new Promise((done) => { const r = new FileReader(); r.onload = () => done(r.result); r.readAsDataURL(blob); });
          await window.readAttachment(names[index], url);
          const ours = [];
          for (let round = 0; round < ${ROUNDS}; round++) ours.push(await window.readAttachment(names[index], url));
          await t.postMessage({ report: { index, ours } });
        }
      } catch (error) {
        await t.postMessage({ report: { error: String(error) } });
      }
      await t.postMessage({ quit: true });
    })();`,
  );
  documents.forEach((document, index) => writeFileSync(join(pageDir, `case-${index}`), document.bytes));
  const reports = await reportsFromPeerWindow<any>(peerProgram, script, url, documents.length);
  return reports.map((report) => ({
    name: documents[report.index].name,
    peer: Array.from({ length: ROUNDS }, () => timePeer(files[report.index])),
    ours: report.ours,
  }));
}

const scratch = mkdtempSync(join(tmpdir(), "morvo-reading-bench-"));
const built = await buildTestPage("reading");
const site = await serveStatic(built.dir);
const browser = await launchChromium();
try {
  const files = documents.map((document) => {
    const path = join(scratch, document.name);
    writeFileSync(path, document.bytes);
    return path;
  });
  const page = await browser.newPage();
  await page.goto(site.url + built.path);
  await page.waitForFunction(() => typeof (window as unknown as { readAttachment?: unknown }).readAttachment === "function");
  const measured: Row[] = [];
  for (const [index, document] of documents.entries()) {
    const url = `data:;base64,${Buffer.from(document.bytes).toString("base64")}`;
    await page.evaluate(([u]) => Object.assign(window, { __url: u }), [url]);
    const ours = () =>
      page.evaluate(
        (name) => (window as unknown as { readAttachment(n: string, u: string): Promise<Reading>; __url: string }).readAttachment(name, (window as unknown as { __url: string }).__url),
        document.name,
      );
    // Warm both sides alike on the same file, then alternate.
    timePeer(files[index]);
    await ours();
    const row: Row = { name: document.name, peer: [], ours: [] };
    for (let round = 0; round < ROUNDS; round++) {
      row.peer.push(timePeer(files[index]));
      row.ours.push(await ours());
    }
    measured.push(row);
  }
  printRows("Chromium", measured);
  printRows("WebKitGTK", await inWebKitGtk(built.dir, site.url, files));
} finally {
  await browser.close();
  await site.close();
  built.remove();
  rmSync(scratch, { recursive: true, force: true });
}
