// Time to the first and to the last character of a reply: the controller's `send` (server probes, prompt,
// toolkit stream, state updates and write-back included) against curl reading the same stand-in stream,
// run side by side, alternating. Targets: at most 50 ms added to the first character, and a displayed
// rate of at least 0.95 of curl's.
//
//   bench/first-token

import { spawn } from "node:child_process";
import { VuriStore } from "../web/engine/controller/controller";
import { MemoryStore } from "../web/engine/controller/storage";
import { startLlama } from "../web/engine/testing/llama-stand-in";

const RUNS = 15;
const PIECES = 120;
const GAP_MS = 4;
const MAX_ADDED_MS = 50;
const MIN_RATE = 0.95;

const text = Array.from({ length: PIECES }, (_, i) => `token${i}`).join(" ");
const reply = { match: "bench", text, delayMs: GAP_MS, times: "always" };

interface Timing {
  first: number;
  last: number;
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

/**
 * curl streaming the completion, timed by curl itself (so its own start-up is not counted): the first byte
 * of the answer, which comes one piece before the first character, and the end of the stream.
 */
function curlRun(baseUrl: string): Promise<Timing> {
  const body = JSON.stringify({ model: "test-model", stream: true, messages: [{ role: "user", content: "bench" }] });
  return new Promise((resolve, reject) => {
    let out = "";
    const child = spawn("curl", ["-sN", "-o", "/dev/null", "-w", "%{time_starttransfer} %{time_total}", "-H", "content-type: application/json", "-d", body, `${baseUrl}/chat/completions`]);
    child.stdout.setEncoding("utf8");
    child.stdout.on("data", (chunk: string) => (out += chunk));
    child.on("error", reject);
    child.on("close", (code) => {
      const [first, last] = out.trim().split(" ").map((seconds) => Number(seconds) * 1000);
      if (code === 0 && first > 0 && last > 0) resolve({ first, last });
      else reject(new Error(`curl failed (${code}): ${out}`));
    });
  });
}

/** The controller's send; times are taken when the reply in its state first has text and when it is whole. */
async function controllerRun(baseUrl: string): Promise<Timing> {
  const store = new MemoryStore();
  store.setItem("vuri:settings", JSON.stringify({ localBaseUrl: baseUrl, memoryEnabled: false }));
  const vuri = new VuriStore({ store, isDesktopShell: () => false, warn: () => {} });
  let first = 0;
  let last = 0;
  let start = 0;
  vuri.subscribe(() => {
    const shown = vuri.getView().active?.messages[1]?.text ?? "";
    if (first === 0 && shown !== "") first = performance.now() - start;
    if (last === 0 && shown.length === text.length) last = performance.now() - start;
  });
  start = performance.now();
  await vuri.send("bench");
  if (first === 0 || last === 0) throw new Error("the reply never reached the controller's state");
  return { first, last };
}

const llama = await startLlama();
try {
  await llama.script([{ match: { system: "short title" }, text: "{}", times: "always" }, reply]);
  const baseUrl = llama.baseUrl;
  await curlRun(baseUrl);
  await controllerRun(baseUrl);
  const curl: Timing[] = [];
  const ours: Timing[] = [];
  for (let i = 0; i < RUNS; i++) {
    curl.push(await curlRun(baseUrl));
    ours.push(await controllerRun(baseUrl));
  }
  const firstCurl = median(curl.map((t) => t.first));
  const firstOurs = median(ours.map((t) => t.first));
  const rate = (timings: Timing[]) => median(timings.map((t) => (text.length * 1000) / Math.max(0.001, t.last - t.first)));
  const rateCurl = rate(curl);
  const rateOurs = rate(ours);
  const added = firstOurs - firstCurl;
  console.log(`first character: curl ${firstCurl.toFixed(1)} ms, controller ${firstOurs.toFixed(1)} ms, added ${added.toFixed(1)} ms (target ≤ ${MAX_ADDED_MS} ms)`);
  console.log(`last character:  curl ${median(curl.map((t) => t.last)).toFixed(1)} ms, controller ${median(ours.map((t) => t.last)).toFixed(1)} ms`);
  console.log(`displayed rate:  curl ${rateCurl.toFixed(0)} chars/s, controller ${rateOurs.toFixed(0)} chars/s, ratio ${(rateOurs / rateCurl).toFixed(2)} (target ≥ ${MIN_RATE})`);
  if (added > MAX_ADDED_MS || rateOurs / rateCurl < MIN_RATE) process.exitCode = 1;
} finally {
  await llama.stop();
}
