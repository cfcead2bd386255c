// Opening a stored thread in the real window as it grows: 10, 100, 1,000 and 10,000 messages. For each size
// a profile signed in once holds that one thread; each run starts the window, waits for the painted shell
// and lets it settle (SETTLE_MS: the start-up's own work is not the thread's), clicks the thread in the
// sidebar with a real click and watches frame by frame for its last message on screen, timed from the
// click's arrival in the page (the test input's way through the display server is not the app's); then
// goes to the top of the chat as Home does and times its first message on screen; then reads the memory
// of the window's processes once the page has been idle for a while; last, opens another chat of 10 messages
// and switches back, timing the thread's last message on screen again (a switch between two chats, where
// the first timing opens the chat from the start screen). (Only the messages near the screen are in the
// page, so the first one is there only once the chat is scrolled to it.) Targets: the last
// message within 300 ms (1,000 messages) and 500 ms (10,000), and memory with 1,000 messages at most 1.3
// times that with 10.
// `--smoke` runs the smallest size once.
//
//   xvfb-run -a bench/thread-growth

import { rmSync } from "node:fs";
import { loadAverage } from "./load-average.mjs";
import { builtCloudPort, startCloud } from "../host/tests/window/cloud-stand-in";
import { median, signedInProfile, storedThread, treePssMiB, windowRun, type PageBody } from "./window-profile";

const SMOKE = process.argv.includes("--smoke");
const SIZES = SMOKE ? [10] : (process.env.SIZES?.split(",").map(Number) ?? [10, 100, 1_000, 10_000]);
const RUNS = SMOKE ? 1 : Number(process.env.RUNS || 3);
const TARGET_LAST_MS: Record<number, number> = { 1_000: 300, 10_000: 500 };
const PSS_TARGET = 1.3;
const SETTLE_MS = 2000;
// How long a run waits for the first message; the bench reports a longer wait as "> limit".
const LIMIT_MS = Number(process.env.LIMIT_MS || 120_000);

const open: PageBody = async (report, _host, data, kit) => {
  const { waitFor, click, byText, sleep } = kit;
  await waitFor(() => document.querySelector("[data-slot=sidebar-footer] [data-slot=account-menu]"), "the app shell");
  const entry = await waitFor(() => byText("[data-sidebar=menu-button]", data.title) ?? byText("button", data.title), "the thread in the sidebar");
  await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
  const message = (index: number) => document.querySelector<HTMLElement>(`[data-message-id="${data.ids[index]}"]`);
  const onScreen = (element: HTMLElement | null) => {
    if (!element || !element.innerText.trim()) return false;
    const box = element.getBoundingClientRect();
    return box.height > 0 && box.bottom > 0 && box.top < innerHeight;
  };
  /** Milliseconds from `start` to the first frame in which `shown` holds, or 0 past the limit. */
  const until = (from: number | (() => number), shown: () => boolean) =>
    new Promise<number>((done) => {
      const frame = () => {
        const now = performance.now() - (typeof from === "number" ? from : from());
        if (shown()) return done(now);
        if (now > data.limitMs) return done(0);
        requestAnimationFrame(frame);
      };
      requestAnimationFrame(frame);
    });
  await sleep(data.settleMs);
  let start = performance.now();
  addEventListener("click", () => (start = performance.now()), { capture: true, once: true });
  // Where a switch's time goes: the host commands it waits for, the moment its first message is in the
  // document, and the longest frame (the page's longest stretch of work without a paint).
  const calls: { cmd: string; at: number; ms: number }[] = [];
  const internals = (window as any).__MORVO_INTERNALS__;
  const invoke = internals.invoke;
  internals.invoke = async (cmd: string, args: unknown) => {
    const at = performance.now();
    try {
      return await invoke.call(internals, cmd, args);
    } finally {
      calls.push({ cmd: cmd === "plugin:sql|select" || cmd === "plugin:sql|execute" ? `${cmd} ${String((args as any)?.query ?? "").slice(0, 40)}` : cmd, at: at - start, ms: performance.now() - at });
    }
  };
  let inDocumentMs = 0;
  const watch = new MutationObserver(() => {
    if (!inDocumentMs && document.querySelector("[data-message-id]")) inDocumentMs = performance.now() - start;
  });
  watch.observe(document.body, { childList: true, subtree: true });
  let longestFrameMs = 0;
  let lastFrame = 0;
  let watching = true;
  const frames = (now: number) => {
    if (lastFrame) longestFrameMs = Math.max(longestFrameMs, now - lastFrame);
    lastFrame = now;
    if (watching) requestAnimationFrame(frames);
  };
  await click(entry);
  requestAnimationFrame(frames);
  const lastMs = await until(() => start, () => onScreen(message(data.ids.length - 1)));
  watching = false;
  watch.disconnect();
  internals.invoke = invoke;
  if (!lastMs) throw new Error(`the thread's last message did not show within ${data.limitMs} ms`);
  const during = calls.filter((call) => call.at >= 0 && call.at <= lastMs);
  await report({ breakdown: { inDocumentMs, longestFrameMs, calls: during } });
  const scroller = document.querySelector<HTMLElement>("[data-slot=thread-scroll]")!;
  const top = performance.now();
  scroller.scrollTop = 0;
  const firstMs = await until(top, () => onScreen(message(0)));
  // A first message still missing at the limit is reported as such (null), not as a failed run.
  await report({ lastMs, firstMs: firstMs || null });
  await sleep(3000);
  await report({ idle: true });
  const other = byText("[data-sidebar=menu-button]", data.other.title)!;
  await click(other);
  await until(performance.now(), () => onScreen(document.querySelector<HTMLElement>(`[data-message-id="${data.other.last}"]`)));
  await sleep(data.settleMs);
  start = performance.now();
  addEventListener("click", () => (start = performance.now()), { capture: true, once: true });
  await click(entry);
  const switchMs = await until(() => start, () => onScreen(message(data.ids.length - 1)));
  await report({ switchMs: switchMs || null });
  await sleep(500);
};

const cloud = await startCloud(builtCloudPort());
const rows: string[][] = [["messages", "last message ms", "first message after Home ms", "switch from another chat ms", "PSS MiB", "target"]];
// The chat each run switches from before opening the measured one again.
const other = storedThread("Another chat", 10, { idSeed: 9 });
const pssBySize = new Map<number, number>();
const breakdowns: string[] = [];
const loadAtStart = loadAverage();
try {
  for (const size of SIZES) {
    const thread = storedThread(`Growth ${size}`, size);
    const profile = await signedInProfile(`http://127.0.0.1:${builtCloudPort()}`, [thread, other]);
    try {
      const last: number[] = [];
      const first: number[] = [];
      const pss: number[] = [];
      const switches: number[] = [];
      const inDocument: number[] = [];
      const longestFrame: number[] = [];
      const hostCalls: { cmd: string; at: number; ms: number }[][] = [];
      for (let run = 0; run < RUNS; run++) {
        const data = {
          title: thread.title,
          ids: thread.messages.map((m) => m.id),
          other: { title: other.title, last: other.messages.at(-1)!.id },
          limitMs: LIMIT_MS,
          settleMs: SETTLE_MS,
        };
        const done = await windowRun(profile, open, data, (report, _ms, pid) => {
          if (report.lastMs) {
            last.push(report.lastMs);
            first.push(report.firstMs ?? Number.POSITIVE_INFINITY);
          }
          if (report.idle) pss.push(treePssMiB(pid));
          if ("switchMs" in report) switches.push(report.switchMs ?? Number.POSITIVE_INFINITY);
          if (report.breakdown) {
            inDocument.push(report.breakdown.inDocumentMs);
            longestFrame.push(report.breakdown.longestFrameMs);
            hostCalls.push(report.breakdown.calls);
          }
        });
        if (done.code !== 0 || pss.length !== run + 1 || switches.length !== run + 1) throw new Error(`the window run ${run + 1} with ${size} messages failed (${done.code}):\n${done.stderr}`);
      }
      pssBySize.set(size, median(pss));
      const calls = hostCalls.at(-1) ?? [];
      breakdowns.push(
        `${size.toLocaleString("en")} messages: first message in the document ${median(inDocument).toFixed(0)} ms, longest frame ${median(longestFrame).toFixed(0)} ms, ` +
          `host commands waited on ${calls.length} (last run: ${calls.map((c) => `${c.cmd} at ${c.at.toFixed(0)} for ${c.ms.toFixed(0)} ms`).join("; ") || "none"})`,
      );
      const target = TARGET_LAST_MS[size];
      const verdict = target ? `≤ ${target} ms: ${median(last) <= target ? "met" : "missed"}` : "";
      const firstMs = median(first);
      const switchMs = median(switches);
      const shown = (ms: number) => (Number.isFinite(ms) ? ms.toFixed(0) : `> ${LIMIT_MS}`);
      rows.push([size.toLocaleString("en"), median(last).toFixed(0), shown(firstMs), shown(switchMs), median(pss).toFixed(0), verdict]);
    } finally {
      rmSync(profile.box.dir, { recursive: true, force: true });
    }
  }
} finally {
  await cloud.stop();
}
const widths = rows[0].map((_, column) => Math.max(...rows.map((row) => row[column].length)));
console.log(`Opening a stored thread in the real window, median of ${RUNS} (measured at ${loadAtStart}; at the end ${loadAverage()})`);
for (const row of rows) console.log(row.map((cell, column) => cell.padEnd(widths[column])).join("  "));
console.log("Where a switch's time goes (from the click's arrival in the page):");
for (const line of breakdowns) console.log(`  ${line}`);
if (pssBySize.has(1_000) && pssBySize.has(10)) {
  const ratio = pssBySize.get(1_000)! / pssBySize.get(10)!;
  console.log(`PSS with 1,000 messages / with 10: ${ratio.toFixed(2)}× (target ≤ ${PSS_TARGET}×: ${ratio <= PSS_TARGET ? "met" : "missed"})`);
}
