// Time to the first and to the last character of a reply: the controller's `send` (server probes, prompt,
// toolkit stream, state updates and write-back included) against curl reading the same stand-in stream,
// run side by side, alternating. Two sends of ours: the first of a new controller (its server check answers
// before the reply is read) and a warm one, the next send of the same controller (the last check found the
// server ready, so the reply is read beside the new check). Targets: at most 150 ms (first send) and 50 ms
// (warm) added to the first character, and an end-time ratio of at least 0.95 of curl's. With MORVO_BENCH_LLAMA=real both read the real llama-server with the
// tiny model instead, curl sending the very request the controller sends, so the server does the same work
// for both.
//
//   bench/first-token
//   MORVO_BENCH_LLAMA=real bench/first-token

import { VuriStore } from "../web/engine/controller/controller";
import { MemoryStore } from "../web/records/storage";
import { startLlama } from "../web/engine/testing/llama-stand-in";
import { compareWithCurl, curlRun, type Timing } from "./stream-peer";
import { appChatRequest, benchOnRealServer, curlFirstText, REAL_BENCH_MODEL, startRealBenchServer } from "./first-token-server";

// A smoke run (MORVO_BENCH_SMOKE) only shows that both sides still run.
const RUNS = process.env.MORVO_BENCH_SMOKE ? 2 : 15;
const PIECES = 120;
const GAP_MS = 4;

const standInText = Array.from({ length: PIECES }, (_, i) => `token${i}`).join(" ");
const reply = { match: "bench", text: standInText, delayMs: GAP_MS, times: "always" };

const FIRST_SEND_MAX_ADDED_MS = 150;

/**
 * A new controller's first send, then a warm one in the same controller, each in a new chat; times are taken
 * when the reply in its state first has text and when it is whole.
 */
async function controllerRun(baseUrl: string, text: string, model?: string): Promise<{ first: Timing; warm: Timing }> {
  const store = new MemoryStore();
  store.setItem("vuri:settings", JSON.stringify({ localBaseUrl: baseUrl, memoryEnabled: false, ...(model ? { modelName: model } : {}) }));
  const vuri = new VuriStore({ store, isDesktopShell: () => false, warn: () => {} });
  const sendOnce = async (): Promise<Timing> => {
    let first = 0;
    let last = 0;
    const start = performance.now();
    const stop = vuri.subscribe(() => {
      const shown = vuri.getView().active?.messages[1]?.text ?? "";
      if (first === 0 && shown !== "") first = performance.now() - start;
      if (last === 0 && shown.length === text.length) last = performance.now() - start;
    });
    await vuri.send("bench");
    stop();
    if (first === 0 || last === 0) throw new Error("the reply never reached the controller's state");
    vuri.newChat();
    return { first, last };
  };
  const first = await sendOnce();
  return { first, warm: await sendOnce() };
}

/** Alternating runs of curl and the controller, compared. */
async function compare(curlSide: () => Promise<Timing>, controllerSide: () => ReturnType<typeof controllerRun>, length: number): Promise<void> {
  const curl: Timing[] = [];
  const firstSends: Timing[] = [];
  const warmSends: Timing[] = [];
  for (let i = 0; i < RUNS; i++) {
    curl.push(await curlSide());
    const { first, warm } = await controllerSide();
    firstSends.push(first);
    warmSends.push(warm);
  }
  compareWithCurl("controller, first send", length, curl, firstSends, 0, FIRST_SEND_MAX_ADDED_MS);
  compareWithCurl("controller, warm send", length, curl, warmSends);
}

if (benchOnRealServer()) {
  // About as many tokens as the stand-in's pieces.
  const real = await startRealBenchServer(PIECES);
  try {
    console.log(`the real llama-server with the tiny model, ${PIECES} tokens a reply; curl sends the app's own request`);
    const ours = () => controllerRun(real.baseUrl, real.text, REAL_BENCH_MODEL);
    const body = await appChatRequest(real.baseUrl);
    await ours();
    await curlFirstText(real.baseUrl, body);
    await compare(() => curlFirstText(real.baseUrl, body), ours, real.text.length);
  } finally {
    real.stop();
  }
} else {
  const llama = await startLlama();
  try {
    await llama.script([{ match: { system: "short title" }, text: "{}", times: "always" }, reply]);
    const ours = () => controllerRun(llama.baseUrl, standInText);
    await curlRun(llama.baseUrl, "test-model");
    await ours();
    await compare(() => curlRun(llama.baseUrl, "test-model"), ours, standInText.length);
  } finally {
    await llama.stop();
  }
}
