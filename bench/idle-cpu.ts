// The CPU an idle window uses: the home view of a signed-in profile left alone for 5 s (QUIET_MS) after the
// last input, then sampled for SAMPLE_MS, with the animated background on and off, beside the bare WebKitGTK
// window (bench/peer) showing a blank page for the same time. The program and its web process are read from
// /proc apart (the network process is counted in the total). Target: the home view with the background on
// at most 5 % of one core (program and web process together). Not a test: nothing here fails on a number.
// `--smoke` runs each window once with a short sample.
//
//   xvfb-run -a bench/idle-cpu            (RUNS=3 SAMPLE_MS=10000 by default)

import { spawn } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { buildDir, followReports } from "../host/tests/window/harness";
import { builtCloudPort, startCloud } from "../host/tests/window/cloud-stand-in";
import { coreShare, treeCpuSeconds, type CpuByKind } from "./process-cpu.mjs";
import { median, signedInProfile, windowRun, type PageBody } from "./window-profile";
import { loadAverage } from "./load-average.mjs";

const SMOKE = process.argv.includes("--smoke");
const RUNS = SMOKE ? 1 : Number(process.env.RUNS || 3);
const QUIET_MS = 5_000;
const SAMPLE_MS = SMOKE ? 3_000 : Number(process.env.SAMPLE_MS || 10_000);
const TARGET = 0.05;

type Sample = CpuByKind & { total: number };

/** Reads the tree's CPU when the page says the quiet time is over, and again when the sample ends. */
function sampler() {
  let start: { at: bigint; used: CpuByKind } | null = null;
  let sample: Sample | null = null;
  return {
    onReport(report: any, pid: number) {
      if (report.quiet) start = { at: process.hrtime.bigint(), used: treeCpuSeconds(pid) };
      if (report.sampled && start) {
        const seconds = Number(process.hrtime.bigint() - start.at) / 1e9;
        const share = coreShare(start.used, treeCpuSeconds(pid), seconds);
        sample = { ...share, total: share.host + share.web + share.network + share.other };
      }
    },
    result(what: string): Sample {
      if (!sample) throw new Error(`${what} did not report its idle sample`);
      return sample;
    },
  };
}

// Sets "Animated background" in Settings as the run wants it, goes to a new chat's home view and leaves
// it alone.
const idleHome: PageBody = async (report, _host, data, { waitFor, click, button, byText, sleep }) => {
  await waitFor(() => document.querySelector("[data-slot=sidebar-footer] [data-slot=account-menu]"), "the app shell");
  await click(await waitFor(() => byText("[data-slot=sidebar] button", "Settings"), "the Settings entry"));
  const glow = await waitFor(() => document.getElementById("animated-glow"), "the Animated background switch");
  // A click aimed while the settings still lay themselves out can land beside the switch on a loaded
  // machine: it is aimed again until the switch has turned.
  for (let attempt = 1; (glow.getAttribute("aria-checked") === "true") !== data.glow; attempt++) {
    glow.scrollIntoView({ block: "center" });
    await sleep(500);
    await click(glow);
    try {
      await waitFor(() => (glow.getAttribute("aria-checked") === "true") === data.glow, "the switch to turn", 5_000);
    } catch (error) {
      if (attempt === 5) throw error;
    }
  }
  await click(await button("New chat"));
  await waitFor(() => document.querySelector("[data-slot=home-view]"), "the home view");
  const animated = document.querySelectorAll("[data-glow-band]:not([data-still])").length > 0;
  if (animated !== data.glow) throw new Error(`the home view's glow is ${animated ? "animated" : "still"}`);
  await sleep(data.quietMs);
  await report({ quiet: true });
  await sleep(data.sampleMs);
  await report({ sampled: true });
};

async function peerRun(work: string): Promise<Sample> {
  const script = join(work, "peer-idle.js");
  writeFileSync(
    script,
    `(async () => {
      const t = window.webkit.messageHandlers.morvoTest;
      await new Promise((done) => setTimeout(done, ${QUIET_MS}));
      await t.postMessage({ report: { quiet: true } });
      await new Promise((done) => setTimeout(done, ${SAMPLE_MS}));
      await t.postMessage({ report: { sampled: true } });
      await t.postMessage({ quit: true });
    })();`,
  );
  const data = mkdtempSync(join(work, "peer-"));
  const child = spawn(join(buildDir, "morvo-bench-peer"), [script], {
    env: { ...process.env, XDG_DATA_HOME: data, XDG_CACHE_HOME: join(data, "cache") },
    stdio: ["ignore", "pipe", "ignore"],
  });
  const measure = sampler();
  followReports(child.stdout!, (report) => measure.onReport(report, child.pid!));
  await new Promise<void>((resolve, reject) => {
    const timer = setTimeout(() => {
      child.kill("SIGKILL");
      reject(new Error("the bare window did not finish"));
    }, 120_000);
    child.on("exit", () => {
      clearTimeout(timer);
      resolve();
    });
  });
  return measure.result("the bare window");
}

const cloud = await startCloud(builtCloudPort());
const work = mkdtempSync(join(tmpdir(), "morvo-idle-cpu-"));
const samples: Record<string, Sample[]> = { "home, background on": [], "home, background off": [], "bare window": [] };
try {
  const profile = await signedInProfile(`http://127.0.0.1:${builtCloudPort()}`, []);
  try {
    const home = async (glow: boolean) => {
      const measure = sampler();
      const done = await windowRun(profile, idleHome, { glow, quietMs: QUIET_MS, sampleMs: SAMPLE_MS }, (report, _ms, pid) => measure.onReport(report, pid));
      if (done.code !== 0) throw new Error(`the window run failed (${done.code}):\n${done.stderr}`);
      return measure.result("the window");
    };
    for (let run = 0; run < RUNS; run++) {
      // Alternated, so that neither side always runs on a warmer machine.
      const order: [string, () => Promise<Sample>][] = [
        ["home, background on", () => home(true)],
        ["home, background off", () => home(false)],
        ["bare window", () => peerRun(work)],
      ];
      for (const [name, measure] of run % 2 ? order.reverse() : order) samples[name].push(await measure());
    }
  } finally {
    rmSync(profile.box.dir, { recursive: true, force: true });
  }
} finally {
  await cloud.stop();
  rmSync(work, { recursive: true, force: true });
}

const percent = (share: number) => `${(share * 100).toFixed(1)} %`;
const peerTotal = median(samples["bare window"].map((s) => s.total));
console.log(`Idle CPU, ${SAMPLE_MS / 1000} s sampled after ${QUIET_MS / 1000} s without input, median of ${RUNS} (share of one core; ${loadAverage()})`);
console.log(["window".padEnd(22), "program".padStart(9), "web".padStart(9), "total".padStart(9), "  beside the bare window"].join(""));
for (const [name, list] of Object.entries(samples)) {
  const of = (kind: keyof Sample) => median(list.map((s) => s[kind]));
  const ratio = name === "bare window" ? "" : `  ${(of("total") / Math.max(peerTotal, 0.001)).toFixed(1)} x`;
  console.log([name.padEnd(22), percent(of("host")).padStart(9), percent(of("web")).padStart(9), percent(of("total")).padStart(9), ratio].join(""));
  if (!SMOKE && RUNS > 1) console.log(`${"".padEnd(22)}runs: ${list.map((s) => percent(s.host + s.web)).join(", ")} (program + web)`);
}
const on = median(samples["home, background on"].map((s) => s.host + s.web));
console.log(`background on, program + web: ${percent(on)} (target ≤ ${percent(TARGET)}: ${on <= TARGET ? "met" : "missed"})`);
