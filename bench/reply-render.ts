// Rendering a reply in the reply view (the streaming Markdown pipeline and React, laid out) beside a plain
// CommonMark-to-HTML conversion of the same text put into the same page, in the same run, in Debian's
// Chromium and in WebKitGTK (a bare WebKitGTK window showing the same page). Both sides end with the whole
// text in the document and laid out (a long reply is drawn piece by piece, and timed until its last piece);
// each case is rendered on a freshly cleared page with a fresh pipeline. The nested cases nest exactly as
// deep as the reply view still parses (deeper replies are shown as plain text, which would not compare like
// with like), besides one far past it. The longest stretch the reply view held the page's thread is printed
// beside each case (the aim: 50 ms). A long reply is drawn only near the screen where the view can watch it:
// the reply view's time is for every piece drawn (as a reader scrolling through the whole reply has them),
// and beside it the time until the pieces near the screen are drawn, the reply put into the page at its
// start. With MORVO_BENCH_SMOKE set, small replies stand in for the large ones.
//
//   bench/reply-render [rounds]        (or: cd web && npx jiti ../bench/reply-render.ts)

import { existsSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { REPLY_NESTING_LIMIT } from "../web/kit/reply-nesting";
import { launchChromium, serveStatic } from "../web/e2e/harness";
import { buildReplyPage, RENDER_TARGET, type ReplyWindow } from "../web/e2e/reply-page";
import { buildDir, reportsFromPeerWindow } from "./in-web-view";
import { loadNow, loadOver } from "./load-average.mjs";

const ROUNDS = Number(process.argv[2] ?? 5);
const SMOKE = Boolean(process.env.MORVO_BENCH_SMOKE);

const PARAGRAPH =
  "Reading the **report** again, the team found that the [figures](https://example.org/q) for the third " +
  "quarter matched the plan, with a few `delays` explained by the suppliers in their notes. ";

/** A long reply of the usual mix: headings, prose with emphasis, links and code, lists, a table, code. */
function replyOfSize(bytes: number): string {
  const section = (index: number) =>
    [
      `## Section ${index}`,
      "",
      PARAGRAPH.repeat(6),
      "",
      `- first point of ${index} with *emphasis*`,
      `- second point with a [link](https://example.org/${index})`,
      "  - a nested point",
      "",
      "| Metric | Target | Actual |",
      "| --- | --- | --- |",
      `| Throughput | ${index * 10} | ${index * 10 + 3} |`,
      "",
      "```ts",
      `const section = ${index};`,
      "```",
      "",
    ].join("\n");
  const parts: string[] = [];
  let length = 0;
  for (let index = 0; length < bytes; index++) {
    const part = section(index);
    parts.push(part);
    length += part.length;
  }
  return parts.join("\n");
}

function nestedLists(depth: number): string {
  return Array.from({ length: depth }, (_, level) => `${"  ".repeat(level)}- level ${level}`).join("\n");
}

function nestedQuotes(depth: number): string {
  return Array.from({ length: depth }, (_, level) => `${"> ".repeat(level + 1)}quoted at ${level + 1}`).join("\n");
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

function oneLine(bytes: number): string {
  return PARAGRAPH.repeat(Math.ceil(bytes / PARAGRAPH.length));
}

const cases: [string, string][] = [
  [SMOKE ? "64 KB reply" : "1 MB reply", replyOfSize(SMOKE ? 64 * 1024 : 1024 * 1024)],
  [SMOKE ? "128 KB reply" : "5 MB reply", replyOfSize(SMOKE ? 128 * 1024 : 5 * 1024 * 1024)],
  [SMOKE ? "128 KB on one line" : "5 MB on one line", oneLine(SMOKE ? 128 * 1024 : 5 * 1024 * 1024)],
  ["10,000 nested lists (past the limit)", `${"- ".repeat(10_000)}bottom`],
  [`lists nested ${REPLY_NESTING_LIMIT} deep (the limit)`, nestedLists(REPLY_NESTING_LIMIT)],
  [`quotes nested ${REPLY_NESTING_LIMIT} deep (the limit)`, nestedQuotes(REPLY_NESTING_LIMIT)],
];

/** One case's samples, with the 1-minute load they were taken under. */
type Row = { name: string; peer: number[]; ours: number[]; longest: number[]; screen: number[]; screenLongest: number[]; loads: number[] };

function printRows(engine: string, measured: Row[]) {
  const rows: string[][] = [
    ["case", "CommonMark ms", "reply view ms", "ratio (ours/peer)", `target ≤ ${RENDER_TARGET}`, "longest stretch ms", "first screen ms", "its longest stretch ms", "load"],
  ];
  for (const { name, peer, ours, longest, screen, screenLongest, loads } of measured) {
    const [peerMs, oursMs] = [median(peer), median(ours)];
    const ratio = oursMs / peerMs;
    rows.push([
      name,
      peerMs.toFixed(1),
      oursMs.toFixed(1),
      `${ratio.toFixed(2)}×`,
      ratio <= RENDER_TARGET ? "met" : "missed",
      median(longest).toFixed(1),
      median(screen).toFixed(1),
      median(screenLongest).toFixed(1),
      loadOver(loads),
    ]);
  }
  const widths = rows[0].map((_, column) => Math.max(...rows.map((row) => row[column].length)));
  console.log(`${engine}, median of ${ROUNDS} rounds, a fresh pipeline each render`);
  for (const row of rows) console.log(row.map((cell, column) => cell.padEnd(widths[column])).join("  "));
}

/**
 * The same page in a bare WebKitGTK window (bench/peer/minimal_webview.c): its test script fetches each
 * case's text from the page's server and times both sides the way the Chromium run does.
 */
async function inWebKitGtk(pageDir: string, url: string): Promise<Row[]> {
  const peerProgram = join(buildDir, "morvo-bench-peer");
  if (!existsSync(peerProgram)) throw new Error(`${peerProgram} is missing: run scripts/build first`);
  const script = join(pageDir, "bench-script.js");
  writeFileSync(
    script,
    `(async () => {
      const t = window.webkit.messageHandlers.morvoTest;
      try {
        while (typeof window.renderReply !== "function") await new Promise((done) => setTimeout(done, 20));
        const peerTime = (text) => { window.clear(); const spent = window.renderPeer(text); window.clear(); return spent; };
        const oursTime = async (text, whole = true) => { window.clear(); window.freshPipeline(); const drawn = await window.drawReply(text, whole); window.clear(); return drawn; };
        for (let index = 0; index < ${cases.length}; index++) {
          const text = await (await fetch("case-" + index + ".md")).text();
          peerTime(text);
          await oursTime(text);
          const peer = [], ours = [], longest = [], screen = [], screenLongest = [];
          for (let round = 0; round < ${ROUNDS}; round++) {
            peer.push(peerTime(text));
            const drawn = await oursTime(text);
            ours.push(drawn.ms);
            longest.push(drawn.longest);
            const near = await oursTime(text, false);
            screen.push(near.ms);
            screenLongest.push(near.longest);
          }
          await t.postMessage({ report: { index, peer, ours, longest, screen, screenLongest } });
        }
      } catch (error) {
        await t.postMessage({ report: { error: String(error) } });
      }
      await t.postMessage({ quit: true });
    })();`,
  );
  cases.forEach(([, text], index) => writeFileSync(join(pageDir, `case-${index}.md`), text));
  // The window reports its cases together: each row carries the load at its start and end.
  const before = loadNow();
  const reports = await reportsFromPeerWindow<any>(peerProgram, script, url, cases.length);
  const loads = [before, loadNow()];
  return reports.map((report) => ({ ...report, name: cases[report.index][0], loads }));
}

const pageDir = await buildReplyPage();
const site = await serveStatic(pageDir);
const browser = await launchChromium();
try {
  const page = await browser.newPage();
  await page.goto(site.url);
  const peerTime = (text: string) =>
    page.evaluate((reply) => {
      const view = window as unknown as ReplyWindow;
      view.clear();
      const spent = view.renderPeer(reply);
      view.clear();
      return spent;
    }, text);
  const oursTime = (text: string, whole = true) =>
    page.evaluate(
      async ([reply, whole]) => {
        const view = window as unknown as ReplyWindow;
        view.clear();
        view.freshPipeline();
        const drawn = await view.drawReply(reply, whole);
        view.clear();
        return drawn;
      },
      [text, whole] as const,
    );

  const measured: Row[] = [];
  for (const [name, text] of cases) {
    // Warm both sides alike on the same text before measuring.
    await peerTime(text);
    await oursTime(text);
    const peer: number[] = [];
    const ours: number[] = [];
    const longest: number[] = [];
    const screen: number[] = [];
    const screenLongest: number[] = [];
    const loads = [loadNow()];
    for (let round = 0; round < ROUNDS; round++) {
      peer.push(await peerTime(text));
      const drawn = await oursTime(text);
      ours.push(drawn.ms);
      longest.push(drawn.longest);
      const near = await oursTime(text, false);
      screen.push(near.ms);
      screenLongest.push(near.longest);
      loads.push(loadNow());
    }
    measured.push({ name, peer, ours, longest, screen, screenLongest, loads });
  }
  printRows("Chromium", measured);
  printRows("WebKitGTK", await inWebKitGtk(pageDir, site.url));
} finally {
  await browser.close();
  await site.close();
  rmSync(pageDir, { recursive: true, force: true });
}
