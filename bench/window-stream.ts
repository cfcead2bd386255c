// Time from Enter to the first reply character on screen, and the rate at which the reply is displayed, in
// the real window with real key events, against curl reading the same stand-in stream; the two alternate
// in one run, for the first send after launch and for warm sends in the same window. The first send after
// launch is timed twice: typed once the start screen has settled (a user reads it a moment before typing, and
// the page draws its unseen sample reply in that pause), and typed the moment the composer shows. Targets: at most
// 150 ms (first send) and 50 ms (warm) added to the first character, a displayed rate of at least 0.95 of
// curl's. `--smoke` makes one short run. With MORVO_BENCH_LLAMA=real both read the real llama-server with the
// tiny model instead, curl sending the request the app's controller sends. The steps printed beside the
// time on screen: Enter's arrival in the page ("key": later than a moment while the page is busy, as at
// launch), then the turn's own marks.
//
//   xvfb-run -a bench/window-stream
//   MORVO_BENCH_LLAMA=real xvfb-run -a bench/window-stream

import { mkdirSync, rmSync } from "node:fs";
import { join } from "node:path";
import { startStandIn } from "../web/engine/testing/stand-in";
import { freePort } from "../web/bridge/testing/free-port";
import { builtCloudPort, startCloud } from "../host/tests/window/cloud-stand-in";
import { runInPage, sandbox, type Launch } from "../host/tests/window/harness";
import type { PageKit } from "../host/tests/window/page-kit";
import { compareWithCurl, curlRun, median, type Timing } from "./stream-peer";
import { appChatRequest, benchOnRealServer, curlFirstText, REAL_BENCH_MODEL, startRealBenchServer } from "./first-token-server";

// `--smoke`: one short run, to show the bench still works.
const SMOKE = process.argv.includes("--smoke");
const RUNS = SMOKE ? 1 : Number(process.env.RUNS || 7);
const PIECES = SMOKE ? 20 : 120;
const GAP_MS = 4;
const REAL = benchOnRealServer();
const MODEL = REAL ? REAL_BENCH_MODEL : "nemotron-3.5-bolt-e4b";
// The first send after launch may add more than a warm one (the chat's code and server check warm up).
const FIRST_SEND_MAX_ADDED_MS = 150;

const standInText = Array.from({ length: PIECES }, (_, i) => `token${i}`).join(" ");

/**
 * The page's side: sign in once (the kit's helper, which also puts off the name question a new account
 * gets); then, `data.sends` times in one window, type "bench", press Enter and watch the screen frame by
 * frame. The first send is the first after launch, the later ones are warm.
 */
async function page(report: (value: unknown) => Promise<void>, host: (message: unknown) => Promise<any>, data: any, kit: PageKit) {
  const { waitFor, click, type } = kit;
  const replies = () => [...document.querySelectorAll<HTMLElement>("[data-slot=message][data-role=assistant]")];

  if (data.signIn) {
    localStorage.setItem("vuri:settings", JSON.stringify({ localBaseUrl: data.baseUrl, memoryEnabled: false, modelName: data.model }));
    await kit.signIn(data.email, data.cloud);
  }
  const timings: { first: number; last: number }[] = [];
  for (let send = 0; send < data.sends; send++) {
    const composer = await waitFor(() => document.querySelector<HTMLTextAreaElement>("[data-slot=composer] textarea"), "the composer");
    await waitFor(() => !document.querySelector("button[aria-label=Stop]"), "the last reply to end");
    if (send === 0 && data.settle) {
      // The sample reply is drawn after a second without input, and leaves two frames later; a page that
      // opens on a reply draws none.
      const warmUp = () => document.querySelector("[data-slot=reply-warm-up]");
      await waitFor(() => warmUp() ?? document.querySelector(".prose-vuri"), "the sample reply", 10_000);
      await waitFor(() => !warmUp(), "the sample reply to leave", 10_000);
    }
    await click(composer);
    await type(composer, "bench");
    const before = replies().length;
    const start = performance.now();
    let keyAt = 0;
    addEventListener("keydown", () => (keyAt = performance.now()), { capture: true, once: true });
    await host({ keys: { key: "Enter", modifiers: [] } });
    let first = 0;
    let last = 0;
    await new Promise<void>((done) => {
      const frame = () => {
        const reply = replies().length > before ? replies().at(-1)!.querySelector<HTMLElement>(".prose-vuri") : null;
        const shown = reply?.innerText.trim().length ?? 0;
        if (first === 0 && shown > 0) first = performance.now() - start;
        if (shown >= data.length) {
          last = performance.now() - start;
          return done();
        }
        requestAnimationFrame(frame);
      };
      requestAnimationFrame(frame);
    });
    // Where the time to the first character went: the turn's own marks, from Enter.
    const steps: Record<string, number> = {};
    for (const step of ["start", "request-sent", "server-ready", "first-piece", "first-shown"]) {
      const mark = performance.getEntriesByName(`morvo-turn:${step}`).at(-1);
      if (mark) steps[step] = Math.round(mark.startTime - start);
    }
    steps.key = Math.round(keyAt - start);
    timings.push({ first, last, steps });
  }
  await report({ timings });
}

/** The chat server both sides read: its address, the text of every reply, how curl reads it, and its end. */
async function startServer(): Promise<{ baseUrl: string; text: string; curl: () => Promise<Timing>; curlFirstOffsetMs: number; stop(): Promise<void> }> {
  if (REAL) {
    const real = await startRealBenchServer(PIECES);
    const body = await appChatRequest(real.baseUrl);
    console.log(`the real llama-server with the tiny model, ${PIECES} tokens a reply; curl sends the app's own request`);
    return { baseUrl: real.baseUrl, text: real.text, curl: () => curlFirstText(real.baseUrl, body), curlFirstOffsetMs: 0, stop: async () => real.stop() };
  }
  const port = await freePort();
  const llama = await startStandIn(
    "stand-ins/llama-server",
    ["--alias", MODEL, "--host", "127.0.0.1", "--port", String(port), "--ctx-size", "4096", "-ngl", "99"],
    /listening on (http:\/\/127\.0\.0\.1:\d+)/,
  );
  const standInUrl = `${llama.origin}/v1`;
  await fetch(`${llama.origin}/_standin/script`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({ replies: [{ match: { system: "short title" }, text: "{}", times: "always" }, { match: "bench", text: standInText, delayMs: GAP_MS, times: "always" }] }),
  });
  // curl's first byte is the role chunk, one gap before the first character; the window's first
  // character is the first text piece, so curl's is taken one gap later to compare like with like.
  return { baseUrl: standInUrl, text: standInText, curl: () => curlRun(standInUrl, MODEL), curlFirstOffsetMs: GAP_MS, stop: () => llama.stop() };
}

const box = sandbox();
const cloud = await startCloud(builtCloudPort());
const server = await startServer();
const { baseUrl, text } = server;
mkdirSync(box.dataHome, { recursive: true });
const env = { ...box.env, MORVO_SECRET_STORE_FILE: join(box.dir, "secrets.json") };
const windowRun = async (signIn: boolean, sends: number, settle = false): Promise<Timing[]> => {
  const run: Launch = await runInPage(box, page, {
    args: ["--test-input", "--test-memory-gb=32"],
    env,
    timeoutMs: 180_000,
    // The screen drops a space the reply may end in.
    data: { signIn, sends, settle, email: "bench@example.com", cloud: `http://127.0.0.1:${builtCloudPort()}`, baseUrl, model: MODEL, length: text.trim().length },
  });
  const result = run.reports.at(-1) as { timings?: Timing[]; scriptError?: string } | undefined;
  if (run.code !== 0 || !result?.timings || result.scriptError) throw new Error(`the window run failed: ${JSON.stringify(result)}\n${run.stderr}`);
  return result.timings;
};

try {
  await server.curl();
  await windowRun(true, 1);
  const curl: Timing[] = [];
  const firstSends: Timing[] = [];
  const atOnceSends: Timing[] = [];
  const warmSends: Timing[] = [];
  for (let i = 0; i < RUNS; i++) {
    curl.push(await server.curl());
    const [first, ...warm] = await windowRun(false, 3, true);
    firstSends.push(first);
    warmSends.push(...warm);
    atOnceSends.push(...(await windowRun(false, 1)));
  }
  const sendKinds = [
    ["first send after launch", firstSends],
    ["first send after launch, typed at once", atOnceSends],
    ["warm send", warmSends],
  ] as const;
  for (const [name, sends] of sendKinds) {
    const steps = ["key", "start", "request-sent", "server-ready", "first-piece", "first-shown"].map((step) => `${step} ${median(sends.map((t) => t.steps?.[step] ?? NaN))} ms`);
    console.log(`steps to the first character, ${name} (median, from Enter): ${steps.join(", ")}, on screen ${median(sends.map((t) => t.first))} ms`);
  }
  compareWithCurl("window, first send after launch", text.length, curl, firstSends, server.curlFirstOffsetMs, FIRST_SEND_MAX_ADDED_MS);
  compareWithCurl("window, first send typed at once", text.length, curl, atOnceSends, server.curlFirstOffsetMs, null);
  compareWithCurl("window, warm send", text.length, curl, warmSends, server.curlFirstOffsetMs);
} finally {
  await server.stop();
  await cloud.stop();
  rmSync(box.dir, { recursive: true, force: true });
}
