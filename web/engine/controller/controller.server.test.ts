// The local chat server as the controller keeps it: real host commands through the dispatcher, a
// development root whose runtime folder holds the stand-in chat server, and placeholder model files.
import { mkdtempSync, rmSync, unlinkSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { catalogEntry } from "@/models/catalog";
import { makeDevRoot } from "@/models/dev-root";
import { invoke } from "@/bridge/host";
import { installDispatchBridge, type DispatchBridge } from "@/bridge/testing/dispatch-bridge";
import { freePort } from "@/bridge/testing/free-port";
import { VuriStore } from "./controller";
import { MemoryStore } from "@/records/storage";
import { REPO_ROOT } from "../testing/stand-in";

let dir: string;
let models: string;
let bridge: DispatchBridge;
let baseUrl: string;
let origin: string;

beforeAll(async () => {
  dir = mkdtempSync(join(tmpdir(), "vuri-server-"));
  ({ models } = makeDevRoot(join(dir, "root"), {
    llama: `${REPO_ROOT}stand-ins/llama-server`,
    sd: `${REPO_ROOT}stand-ins/sd-server`,
  }));
  bridge = installDispatchBridge(globalThis, { env: { VURI_ROOT: join(dir, "root"), XDG_DATA_HOME: join(dir, "data") } });
  const port = await freePort();
  origin = `http://127.0.0.1:${port}`;
  baseUrl = `${origin}/v1`;
});

afterEach(async () => {
  await invoke("stop_sidecar", { name: "llama" });
});

afterAll(async () => {
  await bridge?.close();
  rmSync(dir, { recursive: true, force: true });
});

/** A controller on this Mac with `memoryGB` of memory and the given settings. */
async function controller(settings: Record<string, unknown> = {}, memoryGB = 32) {
  const store = new MemoryStore();
  store.setItem("vuri:settings", JSON.stringify({ localBaseUrl: baseUrl, ...settings }));
  const vuri = new VuriStore({ store, systemMemoryGB: async () => memoryGB, warn: () => {} });
  return vuri;
}

async function runningServer(): Promise<{ argv: string[]; pid: number } | null> {
  try {
    const response = await fetch(`${origin}/_standin/state`);
    return (await response.json()) as { argv: string[]; pid: number };
  } catch {
    return null;
  }
}

const aliasOf = (argv: string[]) => argv[argv.indexOf("--alias") + 1];

describe("the local chat server", () => {
  it("measures memory with the host and, with the server down and no start asked, reports it down", async () => {
    const store = new MemoryStore();
    store.setItem("vuri:settings", JSON.stringify({ localBaseUrl: baseUrl }));
    const vuri = new VuriStore({ store, warn: () => {} });
    vuri.start();
    const measured = await invoke<number>("system_memory_gb");
    await expect.poll(() => vuri.getView().measuredMemory).toBe(measured);
    expect(vuri.getView().device.memoryGB).toBe(measured);
    // Whatever the measured size makes of it, the check runs to its end before the server is stopped.
    const settled = () => vuri.getView().route === "cloud" || ["up", "down", "missing", "error"].includes(vuri.getView().server);
    await expect.poll(settled, { timeout: 20_000 }).toBe(true);
    await invoke("stop_sidecar", { name: "llama" });

    const down = await controller();
    await down.checkServer(false);
    expect(down.getView().server).toBe("down");
    expect(await runningServer()).toBeNull();
  });

  it("starts the local chat model once memory is known, and restarts for another model or a changed flag", async () => {
    const vuri = await controller({ modelName: "gemma-4-e2b" });
    vuri.start();
    await expect.poll(() => vuri.getView().server, { timeout: 20_000 }).toBe("up");
    const first = await runningServer();
    expect(aliasOf(first!.argv)).toBe("gemma-4-e2b");
    expect(vuri.getView()).toMatchObject({ startedModel: "gemma-4-e2b", startedSpeculative: false, serverMsg: null });

    // Ready as it is: nothing restarts.
    expect(await vuri.ensureLocalChatModel("gemma-4-e2b")).toBeUndefined();
    expect((await runningServer())!.pid).toBe(first!.pid);

    // Another model running: restarted with the wanted one.
    expect(await vuri.ensureLocalChatModel("nemotron-3.5-bolt-e4b")).toBeUndefined();
    const second = await runningServer();
    expect(aliasOf(second!.argv)).toBe("nemotron-3.5-bolt-e4b");
    expect(second!.pid).not.toBe(first!.pid);
    expect(second!.argv.join(" ")).not.toContain("DFlash");

    // The same model, but speculative decoding switched on since it started.
    vuri.setSettings((s) => ({ ...s, modelName: "nemotron-3.5-bolt-e4b", speculativeDecoding: true }));
    expect(await vuri.ensureLocalChatModel("nemotron-3.5-bolt-e4b")).toBeUndefined();
    const third = await runningServer();
    expect(third!.pid).not.toBe(second!.pid);
    expect(aliasOf(third!.argv)).toBe("nemotron-3.5-bolt-e4b");
    expect(third!.argv.join(" ")).toContain("DFlash");
    expect(vuri.getView().startedSpeculative).toBe(true);
  }, 60_000);

  it("names a model whose files are missing, and marks the server missing for the chat model", async () => {
    const entry = catalogEntry("gemma-4-e2b")!;
    const file = join(models, "gemma-4-e2b", entry.files[entry.files.length - 1].filename);
    unlinkSync(file);
    try {
      const vuri = await controller({ modelName: "gemma-4-e2b" }, 8);
      expect(await vuri.ensureLocalChatModel("gemma-4-e2b")).toBe(
        "Gemma 4 E2B (3.4 GB) isn't downloaded yet. Download it in Settings → On-device models.",
      );
      expect(vuri.getView().server).toBe("missing");
      vuri.start();
      await expect.poll(() => vuri.getView().measuredMemory).toBe(8);
      await expect.poll(() => vuri.getView().server).toBe("missing");
      expect(await runningServer()).toBeNull();
    } finally {
      makeDevRoot(join(dir, "root"), { llama: `${REPO_ROOT}stand-ins/llama-server`, sd: `${REPO_ROOT}stand-ins/sd-server` });
    }
  });
});
