// Opening a chat whose stored reply is 300 KB of the usual Markdown (headings, lists, tables, code) in the real
// window, signed in, as a user does: a real click on the chat in the sidebar, first from the start screen
// (the first chat opened since launch), then again after switching to another chat. Each opening is timed
// from the click's arrival in the page to the reply's end drawn and on screen, and watched by the window
// journeys' busy-stretch probe (a zero timer's turns; WebKit has no long-task observer) from the click until
// the page has been quiet for a second: every stretch the page's thread was held past one frame is printed
// in order, so the opening's own stretch can be told from the drawing of the pieces near the screen after
// it. The aim: no stretch over 50 ms on an idle machine. Beside it, the same probe with no work of ours to
// do (what a turn of the loop reads on this machine now), and the page's own stretches in the seconds after
// launch, before the user does anything.
// `--smoke` runs once.
//
//   xvfb-run -a bench/long-reply-open

import { rmSync } from "node:fs";
import { loadAverage } from "./load-average.mjs";
import { builtCloudPort, startCloud } from "../host/tests/window/cloud-stand-in";
import { threadWithLongReply } from "../host/tests/window/stored-thread";
import { median, signedInProfile, storedThread, windowRun, type PageBody } from "./window-profile";

const SMOKE = process.argv.includes("--smoke");
const RUNS = SMOKE ? 1 : Number(process.env.RUNS || 3);
const AIM_MS = 50;
/** How long the page is left alone after launch and after each switch (the launch's own work is measured apart). */
const SETTLE_MS = 3000;
/** Stretches up to a frame are the loop's own turns between frames, not held work. */
const FRAME_MS = 17;

interface Stretches {
  longest: number;
  /** Every stretch past a frame, in order: its start (ms from the click or the launch) and its length. */
  inOrder: string;
}

interface Opening extends Stretches {
  endMs: number;
  quietLongest: number;
}

const open: PageBody = async (report, _host, data, kit) => {
  const { waitFor, click, byText, sleep } = kit;
  await waitFor(() => document.querySelector("[data-slot=sidebar-footer] [data-slot=account-menu]"), "the app shell");
  const summary = (found: { ms: number; at: number }[], from: number): Stretches => ({
    longest: found[0]?.ms ?? 0,
    inOrder: found
      .filter((stretch) => stretch.ms > data.frameMs)
      .sort((a, b) => a.at - b.at)
      .map((stretch) => `${Math.round(stretch.at - performance.timeOrigin - from)}+${stretch.ms}`)
      .join(" "),
  });
  const launchedAt = performance.now();
  const launching = kit.busyStretches(0);
  await sleep(data.settleMs);
  const launch = summary(launching.stop(), launchedAt);

  const entry = (title: string) => waitFor(() => byText("[data-sidebar=menu-button]", title) ?? byText("button", title), `"${title}" in the sidebar`);
  const endOnScreen = () => {
    const scope = document.querySelector("[data-reply-scope]");
    if (!scope || scope.querySelector("[data-drawing]") || !scope.textContent?.includes("The end of the report.")) return false;
    const area = document.querySelector("[data-slot=thread-scroll]")?.getBoundingClientRect();
    const end = document.querySelector("[data-slot=thread-end]")?.getBoundingClientRect();
    return !!area && !!end && end.bottom <= area.bottom + 2 && end.bottom >= area.bottom - 16;
  };
  const openReport = async (): Promise<Opening> => {
    const target = await entry(data.title);
    const quiet = kit.busyStretches(0);
    await sleep(1000);
    const quietLongest = quiet.stop()[0]?.ms ?? 0;
    let start = performance.now();
    addEventListener("click", () => (start = performance.now()), { capture: true, once: true });
    const probe = kit.busyStretches(0);
    await click(target);
    let endMs = 0;
    while (!endMs) {
      await new Promise((done) => requestAnimationFrame(done));
      if (endOnScreen()) endMs = performance.now() - start;
      else if (performance.now() - start > data.limitMs) throw new Error(`the reply's end did not show within ${data.limitMs} ms`);
    }
    await sleep(1000);
    return { endMs, quietLongest, ...summary(probe.stop(), start) };
  };
  const first = await openReport();
  await click(await entry(data.other));
  await waitFor(() => byText("p", "Answer #9."), "the other chat");
  await sleep(data.settleMs);
  const again = await openReport();
  await report({ launch, first, again });
};

const cloud = await startCloud(builtCloudPort());
const thread = threadWithLongReply(300 * 1024);
const other = storedThread("Another chat", 10, { idSeed: 9 });
const results: { launch: Stretches; first: Opening; again: Opening }[] = [];
const loadAtStart = loadAverage();
try {
  const profile = await signedInProfile(`http://127.0.0.1:${builtCloudPort()}`, [thread, other]);
  try {
    for (let run = 0; run < RUNS; run++) {
      const data = { title: thread.title, other: other.title, limitMs: 60_000, settleMs: SETTLE_MS, frameMs: FRAME_MS };
      const before = results.length;
      const done = await windowRun(profile, open, data, (report) => {
        if (report.first) results.push(report);
      });
      if (done.code !== 0 || results.length !== before + 1) throw new Error(`the window run ${run + 1} failed (${done.code}):\n${done.stderr}`);
    }
  } finally {
    rmSync(profile.box.dir, { recursive: true, force: true });
  }
} finally {
  await cloud.stop();
}
const kb = Math.round(thread.messages[1].text.length / 1024);
console.log(`Opening a chat with a ${kb} KB reply in the real window, ${RUNS} run(s) (measured at ${loadAtStart}; at the end ${loadAverage()})`);
for (const [key, label] of [["first", "from the start screen"], ["again", "after another chat"]] as const) {
  const runs = results.map((result) => result[key]);
  const longest = median(runs.map((run) => run.longest));
  console.log(
    `  ${label}: end on screen ${runs.map((run) => run.endMs.toFixed(0)).join(", ")} ms; longest stretch ${runs.map((run) => run.longest).join(", ")} ms, ` +
      `median ${longest} (aim ≤ ${AIM_MS} ms: ${longest <= AIM_MS ? "met" : "missed"}); the probe with nothing to do: ${runs.map((run) => run.quietLongest).join(", ")} ms`,
  );
  for (const run of runs) console.log(`    stretches past a frame (ms from the click + length): ${run.inOrder || "none"}`);
}
const launches = results.map((result) => result.launch);
console.log(`  the page on its own in the ${SETTLE_MS / 1000} s after the shell shows: longest stretch ${launches.map((launch) => launch.longest).join(", ")} ms`);
for (const launch of launches) console.log(`    stretches past a frame (ms from the shell + length): ${launch.inOrder || "none"}`);
