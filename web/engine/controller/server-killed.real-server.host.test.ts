// The local chat server dying in the middle of a reply: the controller, the real host commands (morvo-dispatch)
// and the real llama-server, started by the app with the catalogue's command line (a tiny model and a tiny
// projector, padded to the catalogue's sizes). The model's answer starts over instead of ending, so the reply
// is still streaming whenever the test kills the server.
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, truncateSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { MODEL_CATALOG } from "@/models/catalog";
import { makeDevRoot } from "@/models/dev-root";
import { installDispatchBridge, type DispatchBridge } from "@/bridge/testing/dispatch-bridge";
import { freePort } from "@/bridge/testing/free-port";
import { MemoryStore } from "@/records/storage";
import { VuriStore } from "./controller";
import { CUT_OFF_TEXT } from "../provider/toolkit-stream";
import { makeTinyModel, makeTinyProjector, realServerProgram, serverThreads, TINY_MODEL } from "../../../stand-ins/real-llama/real-server.mjs";

const scope = globalThis as { window?: unknown };
let scratch: string;
let bridge: DispatchBridge;
let baseUrl: string;
/** The process ids the host answered for each chat server it started, oldest first. */
const started: number[] = [];

beforeAll(async () => {
  scratch = mkdtempSync(join(tmpdir(), "morvo-server-killed-"));
  const program = realServerProgram();
  const model = makeTinyModel(program, 8192, TINY_MODEL.tool, { endless: true });
  const projector = makeTinyProjector(program, model);
  const root = join(scratch, "root");
  const { models } = makeDevRoot(root, { llama: program, sd: join(scratch, "no-sd-server"), realChatServer: true });
  const entry = MODEL_CATALOG["gemma-4-e2b"];
  const folder = join(models, entry.id);
  mkdirSync(folder, { recursive: true });
  for (const [file, from] of [[entry.files[0], model], [entry.files[1], projector]] as const) {
    copyFileSync(from, join(folder, file.filename));
    truncateSync(join(folder, file.filename), file.bytes);
  }
  bridge = installDispatchBridge(scope, {
    env: { VURI_ROOT: root, XDG_DATA_HOME: join(scratch, "data"), LLAMA_ARG_THREADS: serverThreads() },
  });
  const invoke = bridge.internals.invoke.bind(bridge.internals);
  bridge.internals.invoke = async (command: string, args?: Record<string, unknown>) => {
    const answer = await invoke(command, args);
    if (command === "start_sidecar" && args?.name === "llama") started.push(answer as number);
    return answer;
  };
  baseUrl = `http://127.0.0.1:${await freePort()}/v1`;
}, 45 * 60_000);

afterAll(async () => {
  // Closing the dispatcher kills the server it started.
  if (bridge) expect(await bridge.close()).toBe(0);
  delete scope.window;
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

/** A process that has ended and been waited for is gone; one not waited for stays as a zombie. */
function processState(pid: number): string | null {
  const stat = `/proc/${pid}/stat`;
  if (!existsSync(stat)) return null;
  try {
    return readFileSync(stat, "utf8").replace(/^.*\) /, "").split(" ")[0];
  } catch {
    return null;
  }
}

describe("the chat server killed in the middle of a reply", () => {
  it("keeps the text streamed so far, ends with a readable error, and the next turn starts the server again", async () => {
    const store = new MemoryStore();
    store.setItem("vuri:settings", JSON.stringify({ localBaseUrl: baseUrl, modelName: "gemma-4-e2b" }));
    const warnings: unknown[][] = [];
    const vuri = new VuriStore({ store, systemMemoryGB: async () => 12, warn: (...args) => warnings.push(args), timeZone: "UTC" });
    vuri.start();
    await expect.poll(() => vuri.getView().server, { timeout: 60_000 }).toBe("up");
    expect(started).toHaveLength(1);
    const [first] = started;

    const reply = () => vuri.getView().active?.messages.at(-1);
    const turn = vuri.send("Say hello");
    // Killed once the reply holds the model's whole text at least once: what came before must stay.
    await expect.poll(() => reply()?.text.length ?? 0, { timeout: 60_000 }).toBeGreaterThan(TINY_MODEL.text.length);
    process.kill(first, "SIGKILL");
    await turn;
    const cut = reply()!;
    expect(cut.role).toBe("assistant");
    expect(cut.text.startsWith(TINY_MODEL.text)).toBe(true);
    expect(TINY_MODEL.text.repeat(Math.ceil(cut.text.length / TINY_MODEL.text.length) + 1).startsWith(cut.text)).toBe(true);
    const view = vuri.getView();
    expect(view.streaming).toBe(false);
    expect(view.notice).toBe(CUT_OFF_TEXT);

    // The next turn finds the server down and starts it again; the dead one has been waited for.
    const next = vuri.send("Say hello again");
    await expect.poll(() => (reply()?.role === "assistant" ? reply()!.text : ""), { timeout: 90_000 }).toContain(TINY_MODEL.text);
    expect(started).toHaveLength(2);
    expect(started[1]).not.toBe(first);
    expect(processState(first)).toBeNull();
    vuri.stop();
    await next;
    expect(vuri.getView().notice).toBeNull();
  }, 240_000);
});
