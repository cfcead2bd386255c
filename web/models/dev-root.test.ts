import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, realpathSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, describe, expect, it } from "vitest";
import { MODEL_CATALOG } from "./catalog";

const repo = resolve(dirname(fileURLToPath(import.meta.url)), "../..");

describe("scripts/dev-root", () => {
  const scratch = mkdtempSync(join(tmpdir(), "morvo-dev-root-"));
  afterAll(() => rmSync(scratch, { recursive: true, force: true }));

  it("makes a root whose programs are the stand-ins and whose model files have exact sizes but no data", () => {
    const root = join(scratch, "root");
    const run = () => execFileSync(join(repo, "scripts/dev-root"), [root], { encoding: "utf8" }).trim();
    expect(run()).toBe(root);
    // Running it again over an existing root is how ./run uses it.
    expect(run()).toBe(root);

    expect(realpathSync(join(root, "runtime/llama/llama-server"))).toBe(realpathSync(join(repo, "stand-ins/llama-server")));
    expect(realpathSync(join(root, "runtime/sd/sd-server"))).toBe(realpathSync(join(repo, "stand-ins/sd-server")));
    let allocated = 0;
    for (const entry of Object.values(MODEL_CATALOG)) {
      for (const file of entry.files) {
        const info = statSync(join(root, "models", entry.id, file.filename));
        expect(info.isFile() && info.size === file.bytes, file.filename).toBe(true);
        allocated += info.blocks * 512;
      }
    }
    expect(allocated).toBeLessThan(1 << 20);
  }, 60_000);

  it("with the real chat server points at it and leaves the chat models to the download card", () => {
    const root = join(scratch, "real");
    const program = join(scratch, "built-llama-server");
    writeFileSync(program, "");
    execFileSync(join(repo, "scripts/dev-root"), [root], { encoding: "utf8", env: { ...process.env, MORVO_LLAMA_SERVER_PROGRAM: program } });

    expect(realpathSync(join(root, "runtime/llama/llama-server"))).toBe(realpathSync(program));
    expect(realpathSync(join(root, "runtime/sd/sd-server"))).toBe(realpathSync(join(repo, "stand-ins/sd-server")));
    for (const entry of Object.values(MODEL_CATALOG)) {
      for (const file of entry.files) {
        // The real server would refuse a placeholder; the image stand-in never reads one.
        expect(existsSync(join(root, "models", entry.id, file.filename)), file.filename).toBe(entry.runtime !== "llama-server");
      }
    }
  }, 60_000);
});
