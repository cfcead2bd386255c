// The real llama-server for the reply-stream benchmarks (MORVO_BENCH_LLAMA=real): the cached build with the
// tiny model whose answer starts over instead of ending, cut at a fixed number of tokens by the server, so
// every request (curl's and the app's) streams the same text at the pace a real model writes it.

import { spawn } from "node:child_process";
import { freePort, makeTinyModel, realServerProgram, startServer, TINY_MODEL } from "../stand-ins/real-llama/real-server.mjs";
import type { Timing } from "./stream-peer";
import { VuriStore } from "../web/engine/controller/controller";
import { MemoryStore } from "../web/records/storage";

/** True when the benches run against the real server rather than the stand-in. */
export const benchOnRealServer = () => process.env.MORVO_BENCH_LLAMA === "real";

// The catalogue model whose turns offer no tools by default (its tools are routed, and none is switched on),
// so the tiny model answers in text as it does for curl.
export const REAL_BENCH_MODEL = "gemma-4-e2b";

export interface RealBenchServer {
  baseUrl: string;
  /** The whole answer every request gets. */
  text: string;
  stop(): void;
}

export async function startRealBenchServer(tokens: number): Promise<RealBenchServer> {
  const program = realServerProgram();
  const model = makeTinyModel(program, 8192, TINY_MODEL.tool, { endless: true });
  const port = await freePort();
  const server = await startServer(
    program,
    ["-m", model, "--alias", REAL_BENCH_MODEL, "--host", "127.0.0.1", "--port", String(port), "--ctx-size", "4096"],
    { LLAMA_ARG_N_PREDICT: String(tokens) },
  );
  const baseUrl = `${server.url}/v1`;
  const answer = await fetch(`${baseUrl}/chat/completions`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({ model: REAL_BENCH_MODEL, messages: [{ role: "user", content: "bench" }] }),
  });
  const text: string = (await answer.json()).choices[0].message.content;
  if (!text.startsWith(TINY_MODEL.text)) throw new Error(`the tiny model answered something else: ${text.slice(0, 80)}`);
  return { baseUrl, text, stop: () => server.child.kill("SIGKILL") };
}

/**
 * The chat request bodies the page sends, recorded while `run` runs: curl then sends the app's own request,
 * so both sides make the server read the same prompt.
 */
export async function recordChatRequest(run: () => Promise<unknown>): Promise<string> {
  const realFetch = globalThis.fetch;
  let body: string | null = null;
  globalThis.fetch = (input, init) => {
    const url = String(input instanceof Request ? input.url : input);
    if (url.endsWith("/chat/completions") && typeof init?.body === "string" && JSON.parse(init.body).stream) body ??= init.body;
    return realFetch(input, init);
  };
  try {
    await run();
  } finally {
    globalThis.fetch = realFetch;
  }
  if (body === null) throw new Error("the page sent no streamed chat request");
  return body;
}

/**
 * curl streaming `body` from the server: its first character and its end, on curl's own clock. The real
 * server sends its first bytes before the model has written anything, so the first character is the moment
 * the first text delta reached curl, counted from curl's first byte (the events go through unbuffered).
 */
export function curlFirstText(baseUrl: string, body: string): Promise<Timing> {
  return new Promise((resolve, reject) => {
    const child = spawn("curl", ["-sN", "-w", "\n%{time_starttransfer} %{time_total}", "-H", "content-type: application/json", "-d", body, `${baseUrl}/chat/completions`]);
    let out = "";
    let firstByteAt = 0;
    let firstTextAt = 0;
    child.stdout.setEncoding("utf8");
    child.stdout.on("data", (chunk: string) => {
      const now = performance.now();
      firstByteAt ||= now;
      out += chunk;
      if (!firstTextAt && /"content":"[^"]/.test(out)) firstTextAt = now;
    });
    child.on("error", reject);
    child.on("close", (code) => {
      const [startTransfer, total] = out.trim().split("\n").at(-1)!.split(" ").map((seconds) => Number(seconds) * 1000);
      if (code !== 0 || !firstTextAt || !(total > 0)) return reject(new Error(`curl failed (${code}): ${out.slice(-300)}`));
      resolve({ first: startTransfer + (firstTextAt - firstByteAt), last: total });
    });
  });
}

/** The streamed chat request the app's controller sends for "bench" to `baseUrl`. */
export function appChatRequest(baseUrl: string): Promise<string> {
  const store = new MemoryStore();
  store.setItem("vuri:settings", JSON.stringify({ localBaseUrl: baseUrl, memoryEnabled: false, modelName: REAL_BENCH_MODEL }));
  const vuri = new VuriStore({ store, isDesktopShell: () => false, warn: () => {} });
  return recordChatRequest(() => vuri.send("bench"));
}
