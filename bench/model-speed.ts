// What the window costs the model: the real llama-server's own generation speed (tokens per second from the
// `timings` it sends with the last piece of a streamed reply) while the real window shows a long reply,
// beside the same speed while curl reads the same request. Everything this bench starts (the server, the
// window and its web process, curl) is pinned to the same cores, and the server writes with as many threads
// as it has cores, as it would on a user's machine where the model takes every core: each millisecond the
// page and the web process spend per streamed piece is then taken from the model. The display server is not
// pinned. Target: the window's side at least 0.9 of curl's. Beside it, not judged: the same window with the
// page only reading the app's request's stream through its own fetch, drawing nothing; what the web view's
// delivery of the stream costs the model before the page draws any of it.
//
//   MORVO_CLOUD_PORT=… xvfb-run -a bench/model-speed          CORES=2|4|8 (default 2), RUNS (default 3)
//   bench/model-speed --smoke                                 one short run

import { execFileSync, spawn } from "node:child_process";
import { availableParallelism } from "node:os";
import { mkdirSync, rmSync } from "node:fs";
import { join } from "node:path";
import { builtCloudPort, startCloud } from "../host/tests/window/cloud-stand-in";
import { runInPage, sandbox } from "../host/tests/window/harness";
import type { PageKit } from "../host/tests/window/page-kit";
import { treeCpuSeconds, type CpuByKind } from "./process-cpu.mjs";
import { windowRun as startWindow } from "./window-profile";
import { appChatRequest, REAL_BENCH_MODEL, startRealBenchServer } from "./first-token-server";
import { loadAverage } from "./load-average.mjs";
import { judged, median } from "./stream-peer";

const SMOKE = process.argv.includes("--smoke");
const RUNS = SMOKE ? 1 : Number(process.env.RUNS || 3);
const TOKENS = SMOKE ? 60 : Number(process.env.TOKENS || 600);
const SENDS = 3;
const CORES = Math.min(availableParallelism(), Number(process.env.CORES || 2));
const TARGET = 0.9;

// The last cores this process may use, where a shared machine's first ones are likeliest to be busy with other
// work; this process and all it starts from now on keep to them.
function allowedCores(): number[] {
  const list = execFileSync("taskset", ["-c", "-p", String(process.pid)], { encoding: "utf8" }).split(":").at(-1)!.trim();
  return list.split(",").flatMap((range) => {
    const [from, to = from] = range.split("-").map(Number);
    return Array.from({ length: to - from + 1 }, (_, i) => from + i);
  });
}
const cores = allowedCores().slice(-CORES).join(",");
execFileSync("taskset", ["-a", "-c", "-p", cores, String(process.pid)], { stdio: "ignore" });
process.env.LLAMA_ARG_THREADS = process.env.LLAMA_ARG_THREADS || String(CORES);

/** The server's tokens per second in a streamed answer: the `timings` of its last event. */
function predictedPerSecond(events: string): number {
  const found = [...events.matchAll(/"predicted_per_second":\s*([0-9.eE+-]+)/g)].at(-1);
  if (!found) throw new Error(`the stream carried no timings: …${events.slice(-300)}`);
  return Number(found[1]);
}

/** curl reads the streamed reply; answers the server's own speed for it. */
function curlSpeed(baseUrl: string, body: string): Promise<number> {
  return new Promise((resolve, reject) => {
    const child = spawn("curl", ["-sN", "-H", "content-type: application/json", "-d", body, `${baseUrl}/chat/completions`]);
    let out = "";
    child.stdout.setEncoding("utf8").on("data", (chunk: string) => (out += chunk));
    child.on("error", reject);
    child.on("close", (code) => {
      try {
        if (code !== 0) throw new Error(`curl failed (${code})`);
        resolve(predictedPerSecond(out));
      } catch (error) {
        reject(error);
      }
    });
  });
}

/**
 * The page's side: the reply's own stream is read once more through a clone of the response, after the
 * screen shows the whole reply, for the server's timings; nothing extra runs while the reply streams.
 */
async function page(report: (value: unknown) => Promise<void>, host: (message: unknown) => Promise<any>, data: any, kit: PageKit) {
  const { waitFor, click, type } = kit;
  if (data.signIn) {
    localStorage.setItem("vuri:settings", JSON.stringify({ localBaseUrl: data.baseUrl, memoryEnabled: false, modelName: data.model }));
    await kit.signIn(data.email, data.cloud);
  }
  const clones: Response[] = [];
  const realFetch = window.fetch.bind(window);
  window.fetch = async (input, init) => {
    const response = await realFetch(input, init);
    const url = String(input instanceof Request ? input.url : input);
    const body = typeof init?.body === "string" ? init.body : "";
    if (url.endsWith("/chat/completions") && body.includes('"stream":true') && !body.includes("short title")) clones.push(response.clone());
    return response;
  };
  const replies = () => [...document.querySelectorAll<HTMLElement>("[data-slot=message][data-role=assistant]")];
  const speeds: number[] = [];
  const frames: number[] = [];
  for (let send = 0; send < data.sends; send++) {
    const composer = await waitFor(() => document.querySelector<HTMLTextAreaElement>("[data-slot=composer] textarea"), "the composer");
    await waitFor(() => !document.querySelector("button[aria-label=Stop]"), "the last reply to end");
    await click(composer);
    await type(composer, "bench");
    const before = replies().length;
    // The frames in which the page changed anything while the reply streamed: what the window paints for it.
    // The composer's beam moves on its own timer a few times a second; a frame in which only the beam moved
    // is cheap beside one that draws the reply, so it is not counted.
    let changedFrames = 0;
    let frameSeen = false;
    const changes = new MutationObserver((records) => {
      if (frameSeen || records.every((record) => (record.target as Element).closest?.("[data-slot=border-beam]"))) return;
      frameSeen = true;
      changedFrames++;
      requestAnimationFrame(() => (frameSeen = false));
    });
    changes.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
    await report({ streaming: send });
    if (data.readOnly) {
      // The app's own request, read to its end piece by piece as the reply path reads it, and kept whole.
      const answer = await realFetch(`${data.baseUrl}/chat/completions`, { method: "POST", headers: { "content-type": "application/json" }, body: data.body });
      if (!answer.ok || !answer.body) throw new Error(`the server answered ${answer.status}`);
      const reader = answer.body.getReader();
      const decoder = new TextDecoder();
      let events = "";
      for (let read = await reader.read(); !read.done; read = await reader.read()) events += decoder.decode(read.value, { stream: true });
      clones.push(new Response(events));
    } else {
      await host({ keys: { key: "Enter", modifiers: [] } });
      await waitFor(() => {
        const reply = replies().length > before ? replies().at(-1)!.querySelector<HTMLElement>(".prose-vuri") : null;
        return (reply?.textContent?.trim().length ?? 0) >= data.length;
      }, "the whole reply on screen", 120_000);
    }
    await report({ shown: send });
    changes.disconnect();
    frames.push(changedFrames);
    const clone = clones.shift();
    if (!clone) throw new Error("the reply's request was not seen");
    const found = [...(await clone.text()).matchAll(/"predicted_per_second":\s*([0-9.eE+-]+)/g)].at(-1);
    if (!found) throw new Error("the reply's stream carried no timings");
    speeds.push(Number(found[1]));
  }
  await report({ speeds, frames });
}

const box = sandbox();
const cloud = await startCloud(builtCloudPort());
const server = await startRealBenchServer(TOKENS);
mkdirSync(box.dataHome, { recursive: true });
const env = { ...box.env, MORVO_SECRET_STORE_FILE: join(box.dir, "secrets.json") };
/** The app's chat request, recorded once the server is up: the read-only run sends it from the page. */
let appRequest = "";
const windowData = (signIn: boolean, sends: number, readOnly = false) => ({
  signIn,
  sends,
  email: "bench@example.com",
  cloud: `http://127.0.0.1:${builtCloudPort()}`,
  baseUrl: server.baseUrl,
  model: REAL_BENCH_MODEL,
  length: server.text.trim().length,
  readOnly,
  body: appRequest,
});
/** One send as the window saw it: the server's speed, the frames that changed the page, the CPU it took. */
interface Send {
  speed: number;
  frames: number;
  cpu: CpuByKind;
}
const windowRun = async (sends: number, readOnly = false): Promise<Send[]> => {
  // The CPU the window's processes use from just before Enter until the whole reply is on screen.
  const cpu: CpuByKind[] = [];
  let before: CpuByKind | undefined;
  let result: { speeds?: number[]; frames?: number[]; scriptError?: string } | undefined;
  const run = await startWindow(
    { box, env },
    page,
    windowData(false, sends, readOnly),
    (report, _ms, pid) => {
      if ("streaming" in report) before = treeCpuSeconds(pid);
      else if ("shown" in report && before) {
        const after = treeCpuSeconds(pid);
        cpu.push(Object.fromEntries(Object.entries(after).map(([kind, used]) => [kind, used - before![kind as keyof CpuByKind]])) as CpuByKind);
      } else result = report;
    },
    300_000,
  );
  if (run.code !== 0 || !result?.speeds || !result.frames || cpu.length !== sends) throw new Error(`the window run failed: ${JSON.stringify(result)}\n${run.stderr}`);
  return result.speeds.map((speed, i) => ({ speed, frames: result!.frames![i], cpu: cpu[i] }));
};

const loadAtStart = loadAverage();
try {
  const body = await appChatRequest(server.baseUrl);
  appRequest = body;
  await curlSpeed(server.baseUrl, body);
  const setup = await runInPage(box, page, { args: ["--test-input", "--test-memory-gb=32"], env, timeoutMs: 300_000, data: windowData(true, 1) });
  if (setup.code !== 0 || (setup.reports.at(-1) as { scriptError?: string })?.scriptError) throw new Error(`the setup run failed\n${setup.stderr}`);
  const curl: number[] = [];
  const firstSends: Send[] = [];
  const warmSends: Send[] = [];
  const readingSends: Send[] = [];
  for (let run = 0; run < RUNS; run++) {
    // Alternating which side goes first, so neither always meets a warmer machine.
    const curlRound = async () => {
      for (let i = 0; i < SENDS; i++) curl.push(await curlSpeed(server.baseUrl, body));
    };
    if (run % 2) await curlRound();
    const [firstSend, ...warm] = await windowRun(SENDS);
    firstSends.push(firstSend);
    warmSends.push(...warm);
    readingSends.push(...(await windowRun(SENDS, true)).slice(1));
    if (run % 2 === 0) await curlRound();
  }
  const curlSpeedMedian = median(curl);
  console.log(`the real llama-server, tiny model, ${TOKENS} tokens a reply, ${process.env.LLAMA_ARG_THREADS} threads, everything pinned to cores ${cores}`);
  console.log(`measured from ${loadAtStart}`);
  const load = loadAverage();
  console.log(`server's generation speed, curl reading:         ${curlSpeedMedian.toFixed(0)} tokens/s (median of ${curl.length}: ${curl.map((v) => v.toFixed(0)).join(", ")}; ${load})`);
  for (const [name, sends, isJudged] of [
    ["window, first send after launch", firstSends, true],
    ["window, warm send", warmSends, true],
    ["page only reading, warm", readingSends, false],
  ] as const) {
    const speeds = sends.map((send) => send.speed);
    const ratio = median(speeds) / curlSpeedMedian;
    console.log(
      `server's generation speed, ${`${name}:`.padEnd(33)} ${median(speeds).toFixed(0)} tokens/s (median of ${speeds.length}: ${speeds.map((v) => v.toFixed(0)).join(", ")}), ratio ${ratio.toFixed(2)} (${isJudged ? `target ≥ ${TARGET}` : "not judged: the page draws nothing"}; ${load})`,
    );
    // Where the window's share went: the CPU its processes used from Enter to the whole reply on screen, and
    // the frames in which the page changed.
    const ms = (kind: keyof CpuByKind) => median(sends.map((send) => send.cpu[kind] * 1000));
    const frames = median(sends.map((send) => send.frames));
    console.log(
      `  its CPU from Enter to the whole reply (median): web process ${ms("web").toFixed(0)} ms, host ${ms("host").toFixed(0)} ms, network ${ms("network").toFixed(0)} ms, other ${ms("other").toFixed(0)} ms; ${frames} frames changed the page besides the beam's moves${isJudged ? `, ${(ms("web") / Math.max(1, frames)).toFixed(1)} ms of the web process for each` : ""} (${load})`,
    );
    if (isJudged && ratio < TARGET && judged()) process.exitCode = 1;
  }
} finally {
  server.stop();
  await cloud.stop();
  rmSync(box.dir, { recursive: true, force: true });
}
