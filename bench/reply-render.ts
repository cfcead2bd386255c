// Rendering a reply in the reply view (the streaming Markdown pipeline and React, laid out) beside a plain
// CommonMark-to-HTML conversion of the same text put into the same page, in the same Chromium run. Both
// sides end with the text in the document and laid out; each case is rendered on a freshly cleared page.
//
//   bench/reply-render [rounds]        (or: cd web && npx jiti ../bench/reply-render.ts)

import { rmSync } from "node:fs";
import { launchChromium, serveStatic } from "../web/e2e/harness";
import { buildReplyPage, RENDER_TARGET, type ReplyWindow } from "../web/e2e/reply-page";

const ROUNDS = Number(process.argv[2] ?? 5);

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

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const cases: [string, string][] = [
  ["1 MB reply", replyOfSize(1024 * 1024)],
  ["5 MB reply", replyOfSize(5 * 1024 * 1024)],
  ["200-deep nested lists", nestedLists(200)],
];

const pageDir = await buildReplyPage();
const site = await serveStatic(pageDir);
const browser = await launchChromium();
try {
  const page = await browser.newPage();
  await page.goto(site.url);
  const time = (side: "renderReply" | "renderPeer", text: string) =>
    page.evaluate(
      ([which, reply]) => {
        const view = window as unknown as ReplyWindow;
        view.clear();
        const spent = view[which as "renderReply" | "renderPeer"](reply);
        view.clear();
        return spent;
      },
      [side, text] as const,
    );

  const rows: string[][] = [["case", "CommonMark ms", "reply view ms", "ratio (ours/peer)", `target ≤ ${RENDER_TARGET}`]];
  for (const [name, text] of cases) {
    // Warm both sides alike on the same text before measuring.
    await time("renderPeer", text);
    await time("renderReply", text);
    const peer: number[] = [];
    const ours: number[] = [];
    for (let round = 0; round < ROUNDS; round++) {
      peer.push(await time("renderPeer", text));
      ours.push(await time("renderReply", text));
    }
    const [peerMs, oursMs] = [median(peer), median(ours)];
    const ratio = oursMs / peerMs;
    rows.push([name, peerMs.toFixed(0), oursMs.toFixed(0), `${ratio.toFixed(2)}×`, ratio <= RENDER_TARGET ? "met" : "missed"]);
  }
  const widths = rows[0].map((_, column) => Math.max(...rows.map((row) => row[column].length)));
  for (const row of rows) console.log(row.map((cell, column) => cell.padEnd(widths[column])).join("  "));
} finally {
  await browser.close();
  await site.close();
  rmSync(pageDir, { recursive: true, force: true });
}
