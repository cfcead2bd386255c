// The page's chat server start through the real host commands (morvo-dispatch) with the real llama-server
// program and the catalogue's command line (every chat model passes a projector): with the tiny model and a
// tiny projector it loads, the start succeeds and the server reads pictures; with a projector of zeros the
// real server exits at once, which the start reports as a damaged file instead of waiting out its rounds. A main file of the catalogue's size whose magic is wrong is called damaged, and taking the
// model's files away leaves it missing, so that it is downloaded anew.
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, openSync, closeSync, rmSync, truncateSync, writeFileSync, writeSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { installDispatchBridge, type DispatchBridge } from "@/bridge/testing/dispatch-bridge";
import { freePort } from "@/bridge/testing/free-port";
import { invoke } from "@/bridge/host";
import { MODEL_CATALOG } from "./catalog";
import { makeDevRoot } from "./dev-root";
import { DAMAGED_MODEL_TEXT, getLoadedChatModel, startChatServer } from "./local-servers";
import { isModelPresent, removeModelFiles } from "./model-files";
import { makeTinyModel, makeTinyProjector, realServerProgram, serverThreads, TINY_MODEL } from "../../stand-ins/real-llama/real-server.mjs";

// An 8-pixel picture, enough for the projector's 28-pixel input once scaled.
const PICTURE =
  "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAgAAAAICAIAAABLbSncAAAAEUlEQVR42mNocFDAihiGlgQA+gM4AbcBROQAAAAASUVORK5CYII=";

describe("the real chat server started through the host", { timeout: 120_000 }, () => {
  const scope = globalThis as { window?: unknown };
  let scratch: string;
  let bridge: DispatchBridge;
  let folder: string;
  let main: { filename: string; bytes: number };
  let projector: { filename: string; bytes: number };
  let tinyProjector: string;
  const placeProjector = (from: string | null) => {
    const path = join(folder, projector.filename);
    if (from) copyFileSync(from, path);
    else writeFileSync(path, "");
    truncateSync(path, projector.bytes);
  };

  beforeAll(async () => {
    scratch = mkdtempSync(join(tmpdir(), "morvo-real-llama-host-"));
    const program = realServerProgram();
    const root = join(scratch, "root");
    const { models } = makeDevRoot(root, { llama: program, sd: join(scratch, "no-sd-server"), realChatServer: true });
    // The tiny model and projector padded to the catalogue's sizes: the size check passes, and the server
    // still loads both.
    const entry = MODEL_CATALOG["gemma-4-e2b"];
    folder = join(models, entry.id);
    mkdirSync(folder, { recursive: true });
    [main, projector] = entry.files;
    const model = makeTinyModel(program);
    copyFileSync(model, join(folder, main.filename));
    truncateSync(join(folder, main.filename), main.bytes);
    tinyProjector = makeTinyProjector(program, model);
    bridge = installDispatchBridge(scope, {
      env: { VURI_ROOT: root, XDG_DATA_HOME: join(scratch, "data"), LLAMA_ARG_THREADS: serverThreads() },
    });
  }, 45 * 60_000);

  afterAll(async () => {
    expect(await bridge.close()).toBe(0);
    delete scope.window;
    rmSync(scratch, { recursive: true, force: true });
  });

  it("starts the server with the catalogue's command line, waiting while it loads; it answers, pictures included", async () => {
    placeProjector(tinyProjector);
    const base = `http://127.0.0.1:${await freePort()}/v1`;
    // The health answers the start saw. The real server listens at once and answers 503 while it loads its
    // files (about a second here); probes 50 ms apart see that.
    const health: (number | string)[] = [];
    const realFetch = globalThis.fetch;
    globalThis.fetch = async (input, init) => {
      const url = String(input instanceof Request ? input.url : input);
      if (!url.endsWith("/health")) return realFetch(input, init);
      try {
        const response = await realFetch(input, init);
        health.push(response.status);
        return response;
      } catch (error) {
        health.push("refused");
        throw error;
      }
    };
    try {
      try {
        expect(await startChatServer(base, "gemma-4-e2b", false, { rounds: 1200, waitMs: 50 })).toStrictEqual({ ok: true });
      } finally {
        globalThis.fetch = realFetch;
      }
      expect(health).toContain(503);
      expect(health.at(-1)).toBe(200);
      expect(health.filter((status) => status === 200)).toHaveLength(1);
      expect(await getLoadedChatModel(base)).toBe("gemma-4-e2b");
      const response = await fetch(`${base}/chat/completions`, {
        method: "POST",
        headers: { "content-type": "application/json" },
        body: JSON.stringify({
          messages: [{ role: "user", content: [{ type: "text", text: "what is this" }, { type: "image_url", image_url: { url: PICTURE } }] }],
        }),
      });
      expect(response.status).toBe(200);
      expect((await response.json()).choices[0].message.content).toBe(TINY_MODEL.text);
    } finally {
      await invoke("stop_sidecar", { name: "llama" });
    }
  });

  it("stops waiting as soon as the server exits over its projector, and calls a projector of zeros damaged", async () => {
    placeProjector(null);
    const base = `http://127.0.0.1:${await freePort()}/v1`;
    const started = Date.now();
    const warned = vi.spyOn(console, "warn").mockImplementation(() => {});
    let logged = "";
    const result = await startChatServer(base, "gemma-4-e2b").finally(() => {
      logged = warned.mock.calls.flat().join("\n");
      warned.mockRestore();
    });
    expect(result).toStrictEqual({ ok: false, message: DAMAGED_MODEL_TEXT, damaged: true });
    // The server's own words go to the log.
    expect(logged).toMatch(/llama-server stopped before it was ready, with exit code \d+\n[^]*invalid magic/);
    // Its 90 rounds of a second each are not waited out.
    expect(Date.now() - started).toBeLessThan(30_000);
  });

  // Last: it damages the model's main file and then removes the model's files.
  it("calls a main file with bad magic damaged, and removing the model's files leaves it missing", async () => {
    placeProjector(tinyProjector);
    const file = openSync(join(folder, main.filename), "r+");
    writeSync(file, "XXXX", 0);
    closeSync(file);
    writeFileSync(join(folder, `${projector.filename}.part`), "left over");
    const warned = vi.spyOn(console, "warn").mockImplementation(() => {});
    try {
      const result = await startChatServer(`http://127.0.0.1:${await freePort()}/v1`, "gemma-4-e2b");
      expect(result).toStrictEqual({ ok: false, message: DAMAGED_MODEL_TEXT, damaged: true });
      // The server's own words go to the log.
      expect(warned.mock.calls.flat().join("\n")).toMatch(/magic/i);
    } finally {
      warned.mockRestore();
    }
    // The damaged file has the catalogue's size and so counts as present until it is taken away.
    expect(await isModelPresent("gemma-4-e2b")).toBe(true);
    await removeModelFiles("gemma-4-e2b");
    expect(await isModelPresent("gemma-4-e2b")).toBe(false);
    for (const name of [main.filename, projector.filename, `${projector.filename}.part`]) {
      expect(existsSync(join(folder, name)), name).toBe(false);
    }
  });
});
