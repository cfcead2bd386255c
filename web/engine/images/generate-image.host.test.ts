// Pictures made on this Mac through the controller: the real host commands (morvo-dispatch) start and stop
// the stand-in servers of a development root, whose model files are placeholders.
import { mkdtempSync, renameSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { VuriStore } from "@/engine/controller/controller";
import { MemoryStore } from "@/records/storage";
import { REPO_ROOT } from "@/engine/testing/stand-in";
import { makeDevRoot } from "@/models/dev-root";
import { isRunning, startedServers } from "@/models/testing/started-servers";
import { generateLocalImage, startImageServer } from "@/models/local-servers";
import { invoke } from "@/bridge/host";
import { installDispatchBridge, type DispatchBridge } from "@/bridge/testing/dispatch-bridge";
import { freePort } from "@/bridge/testing/free-port";
import type { ImageServices } from "./generate-image";

let dir: string;
let models: string;
let record: string;
let bridge: DispatchBridge;
let chatBase: string;
let imageUrl: string;

beforeAll(async () => {
  dir = mkdtempSync(join(tmpdir(), "vuri-local-image-"));
  ({ models } = makeDevRoot(join(dir, "root"), { llama: `${REPO_ROOT}stand-ins/llama-server`, sd: `${REPO_ROOT}stand-ins/sd-server` }));
  record = join(dir, "started.jsonl");
  writeFileSync(record, "");
  bridge = installDispatchBridge(globalThis, { env: { VURI_ROOT: join(dir, "root"), XDG_DATA_HOME: join(dir, "data"), STANDIN_RECORD: record } });
  chatBase = `http://127.0.0.1:${await freePort()}/v1`;
  imageUrl = `http://127.0.0.1:${await freePort()}`;
});
afterEach(async () => {
  await invoke("stop_sidecar", { name: "sd" });
  await invoke("stop_sidecar", { name: "llama" });
});
afterAll(async () => {
  await bridge?.close();
  rmSync(dir, { recursive: true, force: true });
});

/** The command lines the stand-ins were started with, oldest first. */
const started = () => startedServers(record);

/** A controller on this Mac whose image server listens on the test's port; pictures go to a list. */
function controller() {
  const store = new MemoryStore();
  store.setItem("vuri:settings", JSON.stringify({ localBaseUrl: chatBase }));
  const stored: string[] = [];
  const images: Partial<ImageServices> = {
    startImageServer: () => startImageServer({ serverUrl: imageUrl, rounds: 600, waitMs: 50 }),
    generateLocalImage: (prompt, signal) => generateLocalImage(prompt, signal, imageUrl),
    storeBlob: (dataUrl) => {
      stored.push(dataUrl);
      return { id: `blob_${stored.length}`, saved: Promise.resolve(true) };
    },
  };
  const vuri = new VuriStore({ store, systemMemoryGB: async () => 8, warn: () => {}, images });
  return { vuri, stored };
}

describe("pictures made on this Mac", () => {
  it("stop the chat server, start the image server with its command line and store the picture", async () => {
    const { vuri, stored } = controller();
    expect(await vuri.ensureLocalChatModel("gemma-4-e2b")).toBeUndefined();
    const chat = started().at(-1)!;
    expect(vuri.getView()).toMatchObject({ server: "up", startedModel: "gemma-4-e2b" });

    await vuri.generateImage("a lighthouse at dusk");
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
    expect(isRunning(chat.pid)).toBe(false);
    expect(stored).toEqual([expect.stringMatching(/^data:image\/png;base64,iVBORw0KGgo/)]);
    const view = vuri.getView();
    expect(view).toMatchObject({ server: "down", startedModel: null, streaming: false, notice: null });
    expect(view.active?.messages.at(-1)).toMatchObject({
      role: "assistant",
      text: "",
      label: "on-device",
      madeBy: "FLUX.2 Klein 4B",
      imageEngine: "local",
      images: ["blob_1"],
    });
  });

  it("end with the image server's own message when it fails", async () => {
    const { vuri, stored } = controller();
    expect(await startImageServer({ serverUrl: imageUrl, rounds: 600, waitMs: 50 })).toEqual({ ok: true });
    const scripted = await fetch(`${imageUrl}/_standin/replies`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ replies: [{ status: 500, body: { error: "server_error", message: "failed to allocate the compute buffer" } }] }),
    });
    expect(scripted.ok).toBe(true);
    await vuri.generateImage("a picture that fails");
    expect(vuri.getView().active?.messages.at(-1)?.text).toBe("Couldn't create the image. failed to allocate the compute buffer");
    expect(stored).toEqual([]);
  });

  it("say which model to download when its files are missing, and start nothing", async () => {
    const { vuri } = controller();
    const vae = join(models, "flux2-klein-4b", "diffusion_pytorch_model.safetensors");
    renameSync(vae, `${vae}.away`);
    const before = started().length;
    try {
      await vuri.generateImage("a picture without a model");
    } finally {
      renameSync(`${vae}.away`, vae);
    }
    expect(vuri.getView().active?.messages.at(-1)?.text).toBe(
      "Couldn't create the image. FLUX.2 Klein 4B (5.3 GB) isn't downloaded yet. Download it in Settings → On-device models.",
    );
    expect(started()).toHaveLength(before);
  });
});
