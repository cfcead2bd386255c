// Chats in the real window with the real llama-server and the tiny model made from its source tree (12 GB of
// memory make gemma-4-e2b the chat model). Either the test starts the server on the local base address's port
// under the catalogue id, which the app counts as its chat model being up, or the app starts it itself from
// a runtime folder and model files laid out as an installed copy has them.
import { copyFileSync, existsSync, mkdirSync, truncateSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { MODEL_CATALOG } from "@/models/catalog";
import { makeDevRoot } from "@/models/dev-root";
import { freePort } from "@/bridge/testing/free-port";
import {
  makeTinyModel,
  makeTinyProjector,
  realServerProgram,
  serverThreads,
  startServer,
  TINY_MODEL,
  type StartedServer,
} from "../../../stand-ins/real-llama/real-server.mjs";
import { withCloud } from "./cloud-stand-in";
import { repo, reportedSteps, runInPage, sandbox, screenshotDir, type Sandbox } from "./harness";
import type { PageKit } from "./page-kit";

async function journey(report: (value: unknown) => Promise<void>, _host: (message: unknown) => Promise<any>, data: any, kit: PageKit): Promise<void> {
  const { waitFor, click, type, press, signIn } = kit;
  const composer = () => waitFor(() => document.querySelector<HTMLTextAreaElement>("[data-slot=composer] textarea"), "the composer");
  const streaming = () => !!document.querySelector("button[aria-label=Stop]");
  const replies = () => [...document.querySelectorAll<HTMLElement>("[data-slot=message][data-role=assistant]")];
  localStorage.setItem("vuri:settings", JSON.stringify({ localBaseUrl: `http://127.0.0.1:${data.llamaPort}/v1` }));
  await signIn(data.email, data.cloud);
  await click(await composer());
  await type(await composer(), "Say hello");
  await press("Enter");
  await waitFor(() => replies().length > 0 && !streaming(), "the reply", 90_000);
  await report({ step: "reply", text: replies().at(-1)!.querySelector("[data-reply-scope]")?.textContent ?? replies().at(-1)!.textContent });
}

/**
 * A model file the real server refuses: the home view says it is damaged and offers "Download again", which
 * takes the file away and puts up the download card.
 */
async function damagedModel(report: (value: unknown) => Promise<void>, _host: (message: unknown) => Promise<any>, data: any, kit: PageKit): Promise<void> {
  const { waitFor, click, signIn, screenshots } = kit;
  const banner = () => document.querySelector<HTMLElement>("[data-slot=local-server-banner]");
  localStorage.setItem("vuri:settings", JSON.stringify({ localBaseUrl: `http://127.0.0.1:${data.llamaPort}/v1` }));
  await signIn(data.email, data.cloud);
  await waitFor(() => banner()?.dataset.state === "damaged", "the damaged model's banner", 120_000);
  const said = banner()!.innerText;
  await screenshots(data.shots, "window-model-damaged");
  await click(await kit.button("Download again"));
  await waitFor(() => banner()?.dataset.state === "missing", "the download card", 60_000);
  await report({ step: "damaged", said, after: banner()!.innerText });
}

/**
 * A message the server refuses because the prompt is longer than its context: the turn ends at once (no
 * retries) and the thread shows the server's own words with both token counts.
 */
async function overflow(report: (value: unknown) => Promise<void>, _host: (message: unknown) => Promise<any>, data: any, kit: PageKit): Promise<void> {
  const { waitFor, click, type, press, signIn, screenshots } = kit;
  const composer = () => waitFor(() => document.querySelector<HTMLTextAreaElement>("[data-slot=composer] textarea"), "the composer");
  const streaming = () => !!document.querySelector("button[aria-label=Stop]");
  const notice = () => document.querySelector<HTMLElement>("[data-slot=notice-banner]");
  localStorage.setItem("vuri:settings", JSON.stringify({ localBaseUrl: `http://127.0.0.1:${data.llamaPort}/v1` }));
  await signIn(data.email, data.cloud);
  await click(await composer());
  await type(await composer(), "Say hello");
  // How long the thread shows the reply streaming: from the Stop button's first frame to its last.
  let shownAt: number | null = null;
  let goneAt: number | null = null;
  const watch = new MutationObserver(() => {
    if (streaming()) shownAt ??= performance.now();
    else if (shownAt !== null) goneAt ??= performance.now();
  });
  watch.observe(document.body, { subtree: true, childList: true, attributes: true });
  await press("Enter");
  await waitFor(() => !streaming() && notice(), "the turn to end with a notice", 60_000);
  watch.disconnect();
  // A refusal faster than a frame never shows the button at all.
  const endedMs = shownAt === null ? 0 : (goneAt ?? performance.now()) - shownAt;
  const thread = document.querySelector<HTMLElement>("[data-slot=thread-view]") ?? document.body;
  await report({ step: "notice", text: notice()!.innerText, endedMs, inThread: thread.contains(notice()) });
  await report({ step: "screenshots", sizes: await screenshots(data.screenshots, "window-context-overflow") });
}

describe("a reply from the real llama-server in the real window", () => {
  let box: Sandbox;
  const cloud = withCloud();
  let server: StartedServer | null = null;
  let llamaPort: number;
  let env: Record<string, string>;
  let tinyProjector: string;
  beforeAll(async () => {
    box = sandbox();
    const program = realServerProgram();
    tinyProjector = makeTinyProjector(program, makeTinyModel(program));
    const root = join(box.dir, "vuri-root");
    makeDevRoot(root, { llama: join(repo, "stand-ins", "llama-server"), sd: join(repo, "stand-ins", "sd-server") });
    llamaPort = await freePort();
    server = await startServer(program, ["-m", makeTinyModel(program), "--alias", "gemma-4-e2b", "--host", "127.0.0.1", "--port", String(llamaPort), "--ctx-size", "8192"]);
    env = { ...box.env, VURI_ROOT: root, MORVO_SECRET_STORE_FILE: join(box.dir, "secrets.json") };
  }, 45 * 60_000);
  afterAll(async () => {
    server?.child.kill("SIGKILL");
  });

  it("shows the server's refusal of a prompt past its context, with both counts, as soon as it comes", async () => {
    const program = realServerProgram();
    const port = await freePort();
    // A context smaller than the app's own instructions: every prompt is too long for it.
    const small = await startServer(program, ["-m", makeTinyModel(program), "--alias", "gemma-4-e2b", "--host", "127.0.0.1", "--port", String(port), "--ctx-size", "256"]);
    // A profile of its own: the other journey signs in afresh.
    const own = sandbox();
    try {
      const run = await runInPage(own, overflow, {
        args: ["--test-input", "--test-memory-gb=12"],
        env: { ...own.env, VURI_ROOT: env.VURI_ROOT, MORVO_SECRET_STORE_FILE: join(own.dir, "secrets.json") },
        timeoutMs: 180_000,
        data: { email: `real-llama-overflow-${Date.now()}@example.com`, cloud: cloud.url, llamaPort: port, screenshots: screenshotDir() },
      });
      // The program's own output, when the page script failed: what the window was doing instead.
      expect((run.reports as any[]).find((step) => step.scriptError)?.scriptError, run.stderr).toBeUndefined();
      const [shown, shots] = reportedSteps(run);
      console.log(`the refused turn streamed for ${Math.round(shown.endedMs)} ms`);
      const counts = shown.text.match(/request \((\d+) tokens\) exceeds the available context size \((\d+) tokens\)/);
      expect(counts, shown.text).not.toBeNull();
      expect(Number(counts[2])).toBe(256);
      expect(Number(counts[1])).toBeGreaterThan(256);
      // The toolkit's retries would wait 2 s before the next try: the refusal is final at once.
      expect(shown.endedMs).toBeLessThan(2000);
      expect(Object.keys(shots.sizes).sort()).toEqual(["dark", "light"]);
      for (const theme of ["light", "dark"]) expect(existsSync(join(screenshotDir(), `window-context-overflow-${theme}.png`))).toBe(true);
    } finally {
      small.child.kill("SIGKILL");
    }
  });

  it("starts the real server itself with the catalogue's command line and streams its answer", async () => {
    // An installed copy's layout: the real program in the runtime folder, the tiny model and a tiny projector
    // it can load in the model's folder under the catalogue's names and sizes. Nothing listens on the port
    // until the app starts the server.
    const program = realServerProgram();
    const own = sandbox();
    const root = join(own.dir, "vuri-root");
    const { models } = makeDevRoot(root, { llama: program, sd: join(repo, "stand-ins", "sd-server"), realChatServer: true });
    const entry = MODEL_CATALOG["gemma-4-e2b"];
    mkdirSync(join(models, entry.id), { recursive: true });
    const model = makeTinyModel(program);
    for (const [file, from] of [[entry.files[0], model], [entry.files[1], tinyProjector]] as const) {
      copyFileSync(from, join(models, entry.id, file.filename));
      truncateSync(join(models, entry.id, file.filename), file.bytes);
    }
    const port = await freePort();
    const run = await runInPage(own, journey, {
      args: ["--test-input", "--test-memory-gb=12"],
      env: { ...own.env, VURI_ROOT: root, MORVO_SECRET_STORE_FILE: join(own.dir, "secrets.json"), LLAMA_ARG_THREADS: serverThreads() },
      timeoutMs: 180_000,
      data: { email: `real-llama-started-${Date.now()}@example.com`, cloud: cloud.url, llamaPort: port },
    });
    expect((run.reports as any[]).find((step) => step.scriptError)?.scriptError, run.stderr).toBeUndefined();
    const [reply] = reportedSteps(run);
    expect(reply.text).toContain(TINY_MODEL.text);
    // The window took its server with it.
    expect(await fetch(`http://127.0.0.1:${port}/health`).then(() => "answered", () => "gone")).toBe("gone");
  });

  it("says a model file the server refuses is damaged, and Download again takes it away for a new download", async () => {
    const program = realServerProgram();
    const own = sandbox();
    const root = join(own.dir, "vuri-root");
    const { models } = makeDevRoot(root, { llama: program, sd: join(repo, "stand-ins", "sd-server"), realChatServer: true });
    const entry = MODEL_CATALOG["gemma-4-e2b"];
    const folder = join(models, entry.id);
    mkdirSync(folder, { recursive: true });
    // Both files at the catalogue's sizes, so they count as present; the model's first bytes are no GGUF.
    copyFileSync(tinyProjector, join(folder, entry.files[1].filename));
    truncateSync(join(folder, entry.files[1].filename), entry.files[1].bytes);
    writeFileSync(join(folder, entry.files[0].filename), "XXXX not a model");
    truncateSync(join(folder, entry.files[0].filename), entry.files[0].bytes);
    const run = await runInPage(own, damagedModel, {
      args: ["--test-input", "--test-memory-gb=12"],
      env: { ...own.env, VURI_ROOT: root, MORVO_SECRET_STORE_FILE: join(own.dir, "secrets.json"), LLAMA_ARG_THREADS: serverThreads() },
      timeoutMs: 240_000,
      data: { email: `real-llama-damaged-${Date.now()}@example.com`, cloud: cloud.url, llamaPort: await freePort(), shots: screenshotDir() },
    });
    const [damaged] = reportedSteps(run);
    expect(damaged.said).toContain("The model file is damaged, so the on-device model can't load it.");
    expect(damaged.said).not.toMatch(/llama-server|gguf/i);
    expect(damaged.after).not.toContain("damaged");
    expect(existsSync(join(folder, entry.files[0].filename))).toBe(false);
  });

  it("streams the model's answer into the thread", async () => {
    const run = await runInPage(box, journey, {
      args: ["--test-input", "--test-memory-gb=12"],
      env,
      timeoutMs: 180_000,
      data: { email: `real-llama-${Date.now()}@example.com`, cloud: cloud.url, llamaPort },
    });
    const [reply] = reportedSteps(run);
    expect(reply.text).toContain(TINY_MODEL.text);
  });
});
