#!/usr/bin/env node
// Start-up, idle memory and command round trip of the Morvo AI window beside a bare WebKitGTK window
// (bench/peer/minimal_webview.c) showing a blank page, measured in the same run. Three starts of ours: signed
// out (to the sign-in screen's text painted), signed in (a profile signed in once in a setup run, holding a
// 10-message thread, to the painted app shell; its idle memory is read with that thread open), and signed in
// with a heavy user's year of chats stored beside that thread (20,000 messages, 50 MB). Prints both
// figures and the ratio for each. Not a test: nothing here fails on a number.
//   node bench/startup.mjs            (starts its own virtual display when none is set)
//   RUNS=7 CALLS=5000 node bench/startup.mjs
//   node bench/startup.mjs --smoke    (one start of each, a short round trip)
import { spawn, spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { loadAverage, loadNow, loadOver } from "./load-average.mjs";
import { treePssMiB } from "./process-memory.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const repo = resolve(here, "..");
const build = process.env.MORVO_BUILD_DIR || join(repo, "build", "host");
const ours = join(build, "morvo-ai-desktop");
const peer = join(build, "morvo-bench-peer");
const smoke = process.argv.includes("--smoke");
const runs = smoke ? 1 : Number(process.env.RUNS || 5);
// Thousands of calls after the page has gone idle: the first few hundred right after load run while the
// engine is still compiling and collecting, which flatters whichever side does less per call.
const calls = smoke ? 300 : Math.max(3000, Number(process.env.CALLS || 3000));

if (!process.env.DISPLAY && !process.env.MORVO_BENCH_INNER) {
  const inner = spawnSync(
    "dbus-run-session",
    ["--", "xvfb-run", "-a", "-s", "-screen 0 1920x1080x24", process.execPath, fileURLToPath(import.meta.url), ...process.argv.slice(2)],
    { stdio: "inherit", env: { ...process.env, MORVO_BENCH_INNER: "1" } },
  );
  process.exit(inner.status ?? 1);
}
for (const program of [ours, peer]) {
  if (!existsSync(program)) {
    console.error(`${program} is missing: run scripts/build first`);
    process.exit(1);
  }
}

const work = mkdtempSync(join(tmpdir(), "morvo-bench-"));

// The page side: paint, idle, then (for the round-trip run) many sequential calls.
const startScript = `(async () => {
  const t = window.webkit.messageHandlers.morvoTest;
  await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
  await t.postMessage({ report: { painted: true } });
  await new Promise((done) => setTimeout(done, 3000));
  await t.postMessage({ report: { idle: true } });
  await new Promise((done) => setTimeout(done, 1500));
  await t.postMessage({ quit: true });
})();`;
const tripScript = `(async () => {
  const t = window.webkit.messageHandlers.morvoTest;
  const internals = window.__MORVO_INTERNALS__;
  // The bare window gets a message of the command's shape (token, call id, name, arguments), answered at once.
  let id = 0;
  const call = internals
    ? () => internals.invoke("plugin:app|version", {})
    : () => window.webkit.messageHandlers.bare.postMessage({ token: "0123456789abcdef0123456789abcdef", id: ++id, cmd: "plugin:app|version", args: {} });
  await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
  await new Promise((done) => setTimeout(done, 2000));
  await new Promise((done) => (window.requestIdleCallback ? requestIdleCallback(() => done(), { timeout: 2000 }) : done()));
  for (let i = 0; i < 300; i++) await call();
  const started = performance.now();
  for (let i = 0; i < ${calls}; i++) await call();
  const perCallMs = (performance.now() - started) / ${calls};
  await t.postMessage({ report: { perCallMs } });
  await t.postMessage({ quit: true });
})();`;
// The signed-out start counts until the sign-in screen shows its text (its heading and its email field), the first
// thing a signed-out user can read, not the first paint of a page still empty.
const signedOutScript = startScript.replace(
  "await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));",
  `const ready = () => {
    const view = document.querySelector("[data-slot=sign-in-view]");
    const heading = view?.querySelector("h1")?.textContent.trim();
    return heading && view.querySelector("input[type=email]");
  };
  while (!ready()) await new Promise((done) => requestAnimationFrame(done));
  await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));`,
);
// The signed-in start: the shell's account menu is the last thing the shell puts up; then the stored thread is
// opened, as a user with a thread would have it, before the page idles.
const signedInScript = `(async () => {
  const t = window.webkit.messageHandlers.morvoTest;
  const ready = () => document.querySelector("[data-slot=sidebar-footer] [data-slot=account-menu]");
  while (!ready()) await new Promise((done) => requestAnimationFrame(done));
  await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
  await t.postMessage({ report: { painted: true } });
  const entry = () => [...document.querySelectorAll("[data-sidebar=menu-button]")].find((b) => b.textContent.trim() === "Ten messages");
  while (!entry()) await new Promise((done) => setTimeout(done, 50));
  entry().click();
  while (!document.querySelector("[data-slot=message]")) await new Promise((done) => setTimeout(done, 50));
  await new Promise((done) => setTimeout(done, 3000));
  await t.postMessage({ report: { idle: true } });
  await new Promise((done) => setTimeout(done, 1500));
  await t.postMessage({ quit: true });
})();`;
writeFileSync(join(work, "start.js"), startScript);
writeFileSync(join(work, "signed-out.js"), signedOutScript);
writeFileSync(join(work, "signed-in.js"), signedInScript);
writeFileSync(join(work, "trip.js"), tripScript);

function run(program, args, script, onReport, profile) {
  // Signed-in starts all run on the one profile, as a user starts the app again and again: each start renews
  // the stored session, and the backend takes a renewal only once, so a copy of the profile would be signed
  // out from its second start on.
  const data = profile ? profile.dir : mkdtempSync(join(work, "data-"));
  const env = profile
    ? { ...process.env, ...profile.env, XDG_DATA_HOME: join(data, "data"), XDG_CACHE_HOME: join(data, "cache"), MORVO_SECRET_STORE_FILE: join(data, "secrets.json") }
    : { ...process.env, XDG_DATA_HOME: data, XDG_CACHE_HOME: join(data, "cache") };
  const isOurs = program === ours;
  const argv = isOurs ? [`--test-script=${script}`, ...args] : [script, ...args];
  const started = process.hrtime.bigint();
  const child = spawn(program, argv, { env, stdio: ["ignore", "pipe", "ignore"] });
  const result = {};
  let buffer = "";
  child.stdout.setEncoding("utf8").on("data", (chunk) => {
    buffer += chunk;
    let newline;
    while ((newline = buffer.indexOf("\n")) >= 0) {
      const line = buffer.slice(0, newline);
      buffer = buffer.slice(newline + 1);
      if (!line.startsWith("MORVO-TEST ")) continue;
      const elapsedMs = Number(process.hrtime.bigint() - started) / 1e6;
      onReport(JSON.parse(line.slice(11)), elapsedMs, child.pid, result);
    }
  });
  return new Promise((done, fail) => {
    const timer = setTimeout(() => {
      child.kill("SIGKILL");
      fail(new Error(`${program} did not finish`));
    }, 120_000);
    child.on("exit", () => {
      clearTimeout(timer);
      if (!profile) rmSync(data, { recursive: true, force: true });
      done(result);
    });
  });
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function startAndIdle(program, profile) {
  const script = join(work, profile ? "signed-in.js" : program === ours ? "signed-out.js" : "start.js");
  const measured = await run(program, profile ? ["--test-memory-gb=32"] : [], script, (report, elapsedMs, pid, result) => {
    if (report.painted) result.paintMs = elapsedMs;
    if (report.idle) result.pssMiB = treePssMiB(pid);
  }, profile);
  if (measured.paintMs === undefined || measured.pssMiB === undefined) throw new Error(`${program} did not report its paint and idle memory`);
  return measured;
}

/** The cloud stand-in on the port the page was built for. */
async function startCloudStandIn() {
  // The port the page was built for, by the rule of scripts/cloud-env (as the window tests read it).
  const configured = process.env.VITE_MORVO_CLOUD_URL;
  const port = configured ? Number(new URL(configured).port) : Number(process.env.MORVO_CLOUD_PORT || 18390);
  const cloud = spawn(process.execPath, [join(repo, "stand-ins", "cloud", "server.mjs"), "--port", String(port)], {
    stdio: ["ignore", "pipe", "inherit"],
    env: { ...process.env, STANDIN_ALLOWED_ORIGINS: "morvo://localhost" },
  });
  await new Promise((done, fail) => {
    const timer = setTimeout(() => fail(new Error("the cloud stand-in did not start")), 10_000);
    cloud.stdout.setEncoding("utf8").on("data", (chunk) => {
      if (chunk.includes("listening")) {
        clearTimeout(timer);
        done();
      }
    });
  });
  return { cloud, port };
}

/**
 * A profile signed in to the stand-in once through the page kit's sign-in (a TypeScript module, loaded through
 * Vite), holding one stored 10-message thread, and with `largeMessages` the chats of a heavy user's year
 * beside it (messages of 2,500 characters and a 10 MB attachment).
 */
function signedInProfile(port, largeMessages = 0) {
  const web = join(repo, "web");
  const setup = spawnSync(
    process.execPath,
    ["--input-type=module", "-", web, `http://127.0.0.1:${port}`, String(largeMessages)],
    {
      cwd: web,
      encoding: "utf8",
      maxBuffer: 64 * 1024 * 1024,
      input: `import { runnerImport } from "vite";
const [web, cloud, large] = process.argv.slice(2);
const { module } = await runnerImport(web + "/../bench/window-profile.ts", { configFile: false, logLevel: "error", resolve: { alias: { "@": web } } });
const ten = module.storedThread("Ten messages", 10);
ten.updatedAt = Date.UTC(2027, 0, 1);
const profile = await module.signedInProfile(cloud, [ten, ...(Number(large) ? module.largeChats(Number(large)) : [])]);
console.log("PROFILE " + JSON.stringify({ dir: profile.box.dir, env: profile.box.env }));`,
    },
  );
  const line = setup.stdout.split("\n").find((l) => l.startsWith("PROFILE "));
  if (setup.status !== 0 || !line) throw new Error(`the signed-in setup run failed:\n${setup.stdout}\n${setup.stderr}`);
  const { dir, env } = JSON.parse(line.slice(8));
  return { dir, env: { PATH: env.PATH } };
}

const loadAtStart = loadAverage();
// Each sample keeps the 1-minute load it was taken under, printed beside its figure.
const samples = {
  ours: { paint: [], pss: [], trip: [], load: [], tripLoad: [] },
  signedIn: { paint: [], pss: [], load: [] },
  signedInLarge: { paint: [], pss: [], load: [] },
  peer: { paint: [], pss: [], trip: [], load: [], tripLoad: [] },
};
// 20,000 messages (about 50 MB of chats and a 10 MB attachment); a smoke run stores 2,000.
const largeMessages = smoke ? 2_000 : 20_000;
const { cloud, port } = await startCloudStandIn();
const profiles = {};
try {
  profiles.signedIn = signedInProfile(port);
  profiles.signedInLarge = signedInProfile(port, largeMessages);
  for (let i = 0; i < runs; i++) {
    // Alternate so that neither side always runs on a warmer system.
    const order = [["ours", ours], ["signedIn", ours], ["signedInLarge", ours], ["peer", peer]];
    for (const [name, program] of i % 2 ? order.reverse() : order) {
      const measured = await startAndIdle(program, profiles[name]);
      samples[name].paint.push(measured.paintMs);
      samples[name].pss.push(measured.pssMiB);
      samples[name].load.push(loadNow());
    }
  }
} finally {
  cloud.kill("SIGTERM");
  for (const profile of Object.values(profiles)) rmSync(profile.dir, { recursive: true, force: true });
}
for (const [name, program] of [["ours", ours], ["peer", peer]]) {
  for (let i = 0; i < Math.max(1, Math.floor(runs / 2)); i++) {
    const measured = await run(program, [], join(work, "trip.js"), (report, _ms, _pid, result) => {
      if (report.perCallMs !== undefined) result.perCallMs = report.perCallMs;
    });
    samples[name].trip.push(measured.perCallMs);
    samples[name].tripLoad.push(loadNow());
  }
}
rmSync(work, { recursive: true, force: true });

const digits = (value) => (value < 10 ? 3 : 1);
function line(label, oursValue, peerValue, unit, target, loads) {
  const ratio = oursValue / peerValue;
  console.log(
    `${label.padEnd(34)} ours ${oursValue.toFixed(digits(oursValue)).padStart(9)} ${unit}   ` +
      `peer ${peerValue.toFixed(digits(peerValue)).padStart(9)} ${unit}   ratio ${ratio.toFixed(2)} x (target <= ${target} x; ${loadOver(loads)})`,
  );
}
console.log(`Morvo AI window vs a bare WebKitGTK window (a blank page), median of ${runs} start-ups, ${calls} calls per round-trip run`);
console.log(`measured at ${loadAtStart}; at the end ${loadAverage()}`);
const loads = (...names) => names.flatMap((name) => samples[name].load);
line("signed-out start to sign-in text", median(samples.ours.paint), median(samples.peer.paint), "ms", 1.2, loads("ours", "peer"));
line("idle memory (PSS, process tree)", median(samples.ours.pss), median(samples.peer.pss), "MiB", 1.3, loads("ours", "peer"));
line("signed-in start to painted shell", median(samples.signedIn.paint), median(samples.peer.paint), "ms", 2, loads("signedIn", "peer"));
line("idle PSS signed in, 10-msg thread", median(samples.signedIn.pss), median(samples.peer.pss), "MiB", 1.8, loads("signedIn", "peer"));
line(`signed in, ${largeMessages.toLocaleString("en")} msgs stored, to shell`, median(samples.signedInLarge.paint), median(samples.peer.paint), "ms", 2, loads("signedInLarge", "peer"));
line("no-op command round trip", median(samples.ours.trip), median(samples.peer.trip), "ms", 1.5, [...samples.ours.tripLoad, ...samples.peer.tripLoad]);
