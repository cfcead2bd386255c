// The page's local server control through the real host commands (morvo-dispatch), in a development root
// made by makeDevRoot: the stand-in servers as the programs and sparse placeholders as the model files.
import { existsSync, mkdtempSync, rmSync, renameSync, truncateSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { isRunning, startedServers } from "./testing/started-servers";
import { installDispatchBridge, type DispatchBridge } from "@/bridge/testing/dispatch-bridge";
import { freePort } from "@/bridge/testing/free-port";
import { MODEL_CATALOG, MODEL_HUB_URL } from "./catalog";
import { downloadModel } from "./download";
import { makeDevRoot } from "./dev-root";
import { isModelPresent, modelDir } from "./model-files";
import {
  generateLocalImage,
  getLoadedChatModel,
  isChatServerHealthy,
  isImageServerUp,
  startChatServer,
  startImageServer,
} from "./local-servers";

const repo = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
// Starting a stand-in is quick, but a loaded machine may take seconds: poll often, give up late.
const fast = { rounds: 600, waitMs: 50 };
const startOf = (text: string | undefined, like: string) => text?.slice(0, like.length);

/** A loopback port that was free a moment ago, for a server the test has the host start. */
describe("local servers through the host", { timeout: 60_000 }, () => {
  const scope = globalThis as { window?: unknown };
  let scratch: string;
  let root: string;
  let models: string;
  let runtime: string;
  let record: string;
  let llamaScript: string;
  let bridge: DispatchBridge;
  let chatBase: string;
  let imageUrl: string;

  /** The command lines the stand-ins were started with, oldest first. */
  const started = () => startedServers(record);

  beforeAll(async () => {
    scratch = mkdtempSync(join(tmpdir(), "morvo-local-servers-"));
    root = join(scratch, "root");
    ({ models, runtime } = makeDevRoot(root, { llama: join(repo, "stand-ins/llama-server"), sd: join(repo, "stand-ins/sd-server") }));
    record = join(scratch, "started.jsonl");
    writeFileSync(record, "");
    llamaScript = join(scratch, "llama-script.json");
    writeFileSync(llamaScript, "{}");
    // The hub's address leads to a loopback port where nobody listens: no test here reaches the real hub.
    const nowhere = await freePort();
    bridge = installDispatchBridge(scope, {
      env: {
        VURI_ROOT: root,
        XDG_DATA_HOME: join(scratch, "data"),
        MORVO_MODEL_HUB_URL: MODEL_HUB_URL,
        MORVO_TEST_CONNECT_TO: `${new URL(MODEL_HUB_URL).hostname}:443:127.0.0.1:${nowhere}`,
        STANDIN_RECORD: record,
        STANDIN_LLAMA_SCRIPT: llamaScript,
      },
    });
    chatBase = `http://127.0.0.1:${await freePort()}/v1`;
    imageUrl = `http://127.0.0.1:${await freePort()}`;
  });

  afterAll(async () => {
    // Closing the dispatcher kills the servers it started.
    expect(await bridge.close()).toBe(0);
    delete scope.window;
    rmSync(scratch, { recursive: true, force: true });
  });

  it("finds every catalogue model in the development root, and misses one of another size or gone", async () => {
    expect(await modelDir("gemma-4-e2b")).toBe(`${models}/gemma-4-e2b`);
    for (const id of Object.keys(MODEL_CATALOG)) expect(await isModelPresent(id), id).toBe(true);

    const drafter = join(models, "nemotron-3.5-bolt-e4b", "Nemotron-3.5-Bolt-E4B-DFlash-BF16.gguf");
    truncateSync(drafter, 736812095);
    expect(await isModelPresent("nemotron-3.5-bolt-e4b")).toBe(false);
    makeDevRoot(root, { llama: join(repo, "stand-ins/llama-server"), sd: join(repo, "stand-ins/sd-server") });
    expect(await isModelPresent("nemotron-3.5-bolt-e4b")).toBe(true);

    const vae = join(models, "flux2-klein-4b", "diffusion_pytorch_model.safetensors");
    renameSync(vae, `${vae}.part`);
    try {
      expect(await isModelPresent("flux2-klein-4b")).toBe(false);
    } finally {
      renameSync(`${vae}.part`, vae);
    }
  });

  it("asks the hub for a missing file whose digest is not filled in, and keeps nothing when that fails", async () => {
    const projector = join(models, "gemma-4-e2b", "mmproj-gemma-4-E2B-it-Q8_0.gguf");
    rmSync(projector);
    try {
      const seen: number[] = [];
      await expect(downloadModel("gemma-4-e2b", ({ received }) => seen.push(received))).rejects.toMatch(/^download failed: .*onnect/);
      expect(existsSync(`${projector}.part`)).toBe(false);
      expect(seen).toEqual([2841481184]);
    } finally {
      makeDevRoot(root, { llama: join(repo, "stand-ins/llama-server"), sd: join(repo, "stand-ins/sd-server") });
    }
  });

  it("starts the chat server with the exact gemma command line and waits until it reports the model", async () => {
    expect(await startChatServer(chatBase, "gemma-4-e2b", false, fast)).toStrictEqual({ ok: true });
    const folder = `${models}/gemma-4-e2b`;
    const port = new URL(chatBase).port;
    expect(started().at(-1)).toMatchObject({
      program: "llama-server",
      argv: [
        "-m", `${folder}/gemma-4-E2B-it-Q4_0.gguf`, "--mmproj", `${folder}/mmproj-gemma-4-E2B-it-Q8_0.gguf`,
        "--reasoning", "off", "--alias", "gemma-4-e2b", "--host", "127.0.0.1", "--port", port,
        "--ctx-size", "8192", "-ngl", "99",
      ],
    });
    expect(await isChatServerHealthy(chatBase)).toBe(true);
    expect(await getLoadedChatModel(chatBase)).toBe("gemma-4-e2b");
  });

  it("caps nemotron's context and adds the drafter with speculative decoding", async () => {
    expect(await startChatServer(chatBase, "nemotron-3.5-bolt-e4b", true, fast)).toStrictEqual({ ok: true });
    const folder = `${models}/nemotron-3.5-bolt-e4b`;
    const { argv } = started().at(-1)!;
    expect(argv.slice(0, 4)).toEqual(["-m", `${folder}/Nemotron-3.5-Bolt-E4B-Q4_K_M.gguf`, "--mmproj", `${folder}/Nemotron-3.5-Bolt-E4B-mmproj-BF16.gguf`]);
    expect(argv.slice(4, 12)).toEqual([
      "--spec-draft-model", `${folder}/Nemotron-3.5-Bolt-E4B-DFlash-BF16.gguf`,
      "--spec-type", "draft-dflash", "--spec-draft-n-max", "7", "--spec-draft-ngl", "999",
    ]);
    expect(argv.slice(12)).toEqual([
      "--reasoning", "off", "--alias", "nemotron-3.5-bolt-e4b", "--host", "127.0.0.1", "--port", new URL(chatBase).port,
      "--ctx-size", "16384", "-ngl", "99",
    ]);
    expect(await getLoadedChatModel(chatBase)).toBe("nemotron-3.5-bolt-e4b");
  });

  it("stops the chat server before the image server starts, and the reverse", async () => {
    await startChatServer(chatBase, "gemma-4-e2b", false, fast);
    const chatPid = started().at(-1)!.pid;

    expect(await startImageServer({ serverUrl: imageUrl, ...fast })).toStrictEqual({ ok: true });
    const image = started().at(-1)!;
    const folder = `${models}/flux2-klein-4b`;
    expect(image).toMatchObject({
      program: "sd-server",
      argv: [
        "--diffusion-model", `${folder}/flux-2-klein-4b-Q4_K_M.gguf`, "--llm", `${folder}/Qwen3-4B-Q4_K_M.gguf`,
        "--vae", `${folder}/diffusion_pytorch_model.safetensors`, "--listen-ip", "127.0.0.1",
        "--listen-port", new URL(imageUrl).port, "--diffusion-fa",
      ],
    });
    expect(isRunning(chatPid)).toBe(false);
    expect(await isChatServerHealthy(chatBase)).toBe(false);

    const picture = await generateLocalImage("a lighthouse at dusk", undefined, imageUrl);
    expect(picture).toMatch(/^data:image\/png;base64,/);
    expect(Buffer.from(picture.split(",")[1], "base64").subarray(0, 8)).toEqual(Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]));

    // An image server that already answers is taken as it is: nothing is started again.
    const count = started().length;
    expect(await startImageServer({ serverUrl: imageUrl, ...fast })).toStrictEqual({ ok: true });
    expect(started()).toHaveLength(count);

    expect(await startChatServer(chatBase, "gemma-4-e2b", false, fast)).toStrictEqual({ ok: true });
    expect(isRunning(image.pid)).toBe(false);
    expect(await isImageServerUp(imageUrl)).toBe(false);
  });

  it("waits through a server that answers it is still loading, and asks for its model only once it is healthy", async () => {
    writeFileSync(llamaScript, JSON.stringify({ loadingProbes: 4 }));
    try {
      expect(await startChatServer(chatBase, "gemma-4-e2b", false, fast)).toStrictEqual({ ok: true });
      const requests: { path: string }[] = await (await fetch(`${new URL(chatBase).origin}/_standin/requests`)).json();
      const paths = requests.map((r) => r.path);
      // Four loading answers, then the healthy one, then the model probe.
      expect(paths.slice(0, 6)).toEqual([...Array(5).fill("/health"), "/v1/models"]);
    } finally {
      writeFileSync(llamaScript, "{}");
    }
  });

  it("gives up after its rounds when the server never becomes healthy", async () => {
    writeFileSync(llamaScript, JSON.stringify({ loadMs: 600_000 }));
    try {
      const result = await startChatServer(chatBase, "gemma-4-e2b", false, { rounds: 20, waitMs: 100 });
      expect(result.ok).toBe(false);
      expect(result.message).toMatch(/^llama-server did not become ready\. \S/);
      // The server runs but answers 503 while it loads, so the model probe is never sent. On a loaded
      // machine the stand-in may only be listening after the start gave up: wait for it, and have one
      // health probe of our own reach it, rather than count on the start's two seconds.
      const origin = new URL(chatBase).origin;
      await expect.poll(() => fetch(`${origin}/_standin/requests`).then((r) => r.ok, () => false), { timeout: 30_000 }).toBe(true);
      expect(await isChatServerHealthy(chatBase)).toBe(false);
      const requests = await (await fetch(`${origin}/_standin/requests`)).json();
      const paths = requests.map((r: { path: string }) => r.path);
      expect(new Set(paths)).toEqual(new Set(["/health"]));
    } finally {
      writeFileSync(llamaScript, "{}");
    }
  });

  it("reports the host's refusals: a missing projector, a missing image server program", async () => {
    const projector = `${models}/gemma-4-e2b/mmproj-gemma-4-E2B-it-Q8_0.gguf`;
    renameSync(projector, `${projector}.away`);
    try {
      const result = await startChatServer(chatBase, "gemma-4-e2b", false, fast);
      expect(result.ok).toBe(false);
      expect(startOf(result.message, `Model file missing: ${projector}. `)).toBe(`Model file missing: ${projector}. `);
    } finally {
      renameSync(`${projector}.away`, projector);
    }

    const program = `${runtime}/sd/sd-server`;
    renameSync(program, `${program}.away`);
    try {
      const result = await startImageServer({ serverUrl: imageUrl, ...fast });
      expect(result.ok).toBe(false);
      expect(startOf(result.message, `could not start ${program}: `)).toBe(`could not start ${program}: `);
    } finally {
      renameSync(`${program}.away`, program);
    }
  });
});
