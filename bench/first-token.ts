// Time to the first and to the last character of a reply: the controller's `send` (server probes, prompt,
// toolkit stream, state updates and write-back included) against curl reading the same stand-in stream,
// run side by side, alternating. Targets: at most 50 ms added to the first character, and a displayed
// rate of at least 0.95 of curl's.
//
//   bench/first-token

import { VuriStore } from "../web/engine/controller/controller";
import { MemoryStore } from "../web/records/storage";
import { startLlama } from "../web/engine/testing/llama-stand-in";
import { compareWithCurl, curlRun, type Timing } from "./stream-peer";

// A smoke run (MORVO_BENCH_SMOKE) only shows that both sides still run.
const RUNS = process.env.MORVO_BENCH_SMOKE ? 2 : 15;
const PIECES = 120;
const GAP_MS = 4;

const text = Array.from({ length: PIECES }, (_, i) => `token${i}`).join(" ");
const reply = { match: "bench", text, delayMs: GAP_MS, times: "always" };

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
  await curlRun(baseUrl, "test-model");
  await controllerRun(baseUrl);
  const curl: Timing[] = [];
  const ours: Timing[] = [];
  for (let i = 0; i < RUNS; i++) {
    curl.push(await curlRun(baseUrl, "test-model"));
    ours.push(await controllerRun(baseUrl));
  }
  compareWithCurl("controller", text.length, curl, ours);
} finally {
  await llama.stop();
}
