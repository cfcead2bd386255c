// The page's chat server start through the real host commands (morvo-dispatch) with the real llama-server
// program: every chat model in the catalogue passes a projector, and a projector that cannot be loaded makes
// the real server exit at once, which the start reports with the server's own words instead of waiting out
// its rounds.
import { copyFileSync, mkdirSync, mkdtempSync, rmSync, truncateSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { installDispatchBridge, type DispatchBridge } from "@/shell/testing/dispatch-bridge";
import { freePort } from "@/shell/testing/free-port";
import { MODEL_CATALOG } from "./catalog";
import { makeDevRoot } from "./dev-root";
import { startChatServer } from "./local-servers";
import { makeTinyModel, realServerProgram, serverThreads } from "../../stand-ins/real-llama/real-server.mjs";

describe("the real chat server started through the host", { timeout: 120_000 }, () => {
  const scope = globalThis as { window?: unknown };
  let scratch: string;
  let bridge: DispatchBridge;

  beforeAll(async () => {
    scratch = mkdtempSync(join(tmpdir(), "morvo-real-llama-host-"));
    const program = realServerProgram();
    const root = join(scratch, "root");
    const { models } = makeDevRoot(root, { llama: program, sd: join(scratch, "no-sd-server"), realChatServer: true });
    // The tiny model padded to the catalogue's size (the size check passes, the server still loads it), and a
    // zero-filled projector of the right size: no projector can be made here.
    const entry = MODEL_CATALOG["gemma-4-e2b"];
    const folder = join(models, entry.id);
    mkdirSync(folder, { recursive: true });
    const [main, projector] = entry.files;
    copyFileSync(makeTinyModel(program), join(folder, main.filename));
    truncateSync(join(folder, main.filename), main.bytes);
    writeFileSync(join(folder, projector.filename), "");
    truncateSync(join(folder, projector.filename), projector.bytes);
    bridge = installDispatchBridge(scope, {
      env: { VURI_ROOT: root, XDG_DATA_HOME: join(scratch, "data"), LLAMA_ARG_THREADS: serverThreads() },
    });
  }, 45 * 60_000);

  afterAll(async () => {
    expect(await bridge.close()).toBe(0);
    delete scope.window;
    rmSync(scratch, { recursive: true, force: true });
  });

  it("stops waiting as soon as the server exits over its projector, and says why in its words", async () => {
    const base = `http://127.0.0.1:${await freePort()}/v1`;
    const started = Date.now();
    const result = await startChatServer(base, "gemma-4-e2b");
    expect(result.ok).toBe(false);
    expect(result.message).toMatch(/^llama-server stopped before it was ready, with exit code \d+\n/);
    expect(result.message).toMatch(/failed to load/i);
    // Its 90 rounds of a second each are not waited out.
    expect(Date.now() - started).toBeLessThan(30_000);
  });
});
