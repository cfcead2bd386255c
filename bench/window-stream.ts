// Time from Enter to the first reply character on screen, and the rate at which the reply is displayed, in
// the real window with real key events, against curl reading the same stand-in stream; the two alternate
// in one run. Targets: at most 50 ms added to the first character, a displayed rate of at least 0.95 of
// curl's.
//
//   xvfb-run -a bench/window-stream

import { mkdirSync, rmSync } from "node:fs";
import { join } from "node:path";
import { startStandIn } from "../web/engine/testing/stand-in";
import { freePort } from "../web/shell/testing/free-port";
import { builtCloudPort, startCloud } from "../host/tests/window/cloud-stand-in";
import { runInPage, sandbox, type Launch } from "../host/tests/window/harness";
import { compareWithCurl, curlRun, type Timing } from "./stream-peer";

const RUNS = 7;
const PIECES = 120;
const GAP_MS = 4;
const MODEL = "nemotron-3.5-bolt-e4b";

const text = Array.from({ length: PIECES }, (_, i) => `token${i}`).join(" ");

/** The page's side: sign in once; then type "bench", press Enter and watch the screen frame by frame. */
async function page(report: (value: unknown) => Promise<void>, host: (message: unknown) => Promise<any>, data: any) {
  const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));
  const waitFor = async <T>(find: () => T | null | undefined | false, what: string): Promise<T> => {
    const deadline = Date.now() + 60_000;
    for (;;) {
      const found = find();
      if (found) return found;
      if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
      await sleep(20);
    }
  };
  const click = async (element: Element) => {
    const box = element.getBoundingClientRect();
    await host({ click: [box.left + box.width / 2, box.top + box.height / 2] });
  };
  const byText = (selector: string, wanted: string) =>
    [...document.querySelectorAll<HTMLElement>(selector)].find((element) => element.textContent?.trim() === wanted) ?? null;
  const field = (label: string) => waitFor(() => {
    const found = byText("label", label) as HTMLLabelElement | null;
    return found ? (document.getElementById(found.htmlFor) as HTMLInputElement | null) : null;
  }, label);
  const enabled = (name: string) => waitFor(() => {
    const found = byText("button", name) as HTMLButtonElement | null;
    return found && !found.disabled ? found : null;
  }, name);
  // Key and pointer events reach the page through separate queues: each typed text is waited for.
  const type = async (into: HTMLInputElement | HTMLTextAreaElement, text: string) => {
    const before = into.value;
    await host({ text });
    await waitFor(() => into.value === before + text, text);
  };
  const reply = () =>
    [...document.querySelectorAll<HTMLElement>("[data-slot=message][data-role=assistant] .prose-vuri")].at(-1)?.innerText.trim() ?? "";

  if (data.signIn) {
    localStorage.setItem("vuri:settings", JSON.stringify({ localBaseUrl: data.baseUrl, memoryEnabled: false }));
    const email = await field("Email");
    await click(email);
    await type(email, data.email);
    await click(await enabled("Continue with email"));
    await waitFor(() => byText("h1", "Check your email"), "the code form");
    const { code } = await (await fetch(`${data.cloud}/test/email-code?email=${encodeURIComponent(data.email)}`)).json();
    const codeField = await field("Verification code");
    await click(codeField);
    await type(codeField, code);
    await click(await enabled("Verify code"));
  }
  const composer = await waitFor(() => document.querySelector<HTMLTextAreaElement>("[data-slot=composer] textarea"), "the composer");
  await click(composer);
  await type(composer, "bench");
  const start = performance.now();
  await host({ keys: { key: "Enter", modifiers: [] } });
  let first = 0;
  let last = 0;
  await new Promise<void>((done) => {
    const frame = () => {
      const shown = reply().length;
      if (first === 0 && shown > 0) first = performance.now() - start;
      if (shown >= data.length) {
        last = performance.now() - start;
        return done();
      }
      requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  });
  await report({ first, last });
}

const box = sandbox();
const cloud = await startCloud(builtCloudPort());
const port = await freePort();
const llama = await startStandIn(
  "stand-ins/llama-server",
  ["-m", "model.gguf", "--alias", MODEL, "--host", "127.0.0.1", "--port", String(port), "--ctx-size", "4096", "-ngl", "99"],
  /listening on (http:\/\/127\.0\.0\.1:\d+)/,
);
const baseUrl = `${llama.origin}/v1`;
await fetch(`${llama.origin}/_standin/script`, {
  method: "POST",
  headers: { "content-type": "application/json" },
  body: JSON.stringify({ replies: [{ match: { system: "short title" }, text: "{}", times: "always" }, { match: "bench", text, delayMs: GAP_MS, times: "always" }] }),
});
mkdirSync(box.dataHome, { recursive: true });
const env = { ...box.env, MORVO_SECRET_STORE_FILE: join(box.dir, "secrets.json") };
const windowRun = async (signIn: boolean): Promise<Timing> => {
  const run: Launch = await runInPage(box, page, {
    args: ["--test-input", "--test-memory-gb=32"],
    env,
    timeoutMs: 120_000,
    data: { signIn, email: "bench@example.com", cloud: `http://127.0.0.1:${builtCloudPort()}`, baseUrl, length: text.length },
  });
  const result = run.reports.at(-1) as (Timing & { scriptError?: string }) | undefined;
  if (run.code !== 0 || !result || result.scriptError) throw new Error(`the window run failed: ${JSON.stringify(result)}\n${run.stderr}`);
  return result;
};

try {
  await curlRun(baseUrl, MODEL);
  await windowRun(true);
  const curl: Timing[] = [];
  const ours: Timing[] = [];
  for (let i = 0; i < RUNS; i++) {
    curl.push(await curlRun(baseUrl, MODEL));
    ours.push(await windowRun(false));
  }
  // curl's first byte is the role chunk, one gap before the first character; the window's first
  // character is the first text piece, so curl's is taken one gap later to compare like with like.
  compareWithCurl("window", text.length, curl, ours, GAP_MS);
} finally {
  await llama.stop();
  await cloud.stop();
  rmSync(box.dir, { recursive: true, force: true });
}
