// ./run as a user runs it, twice: the second start brings the first window forward, builds nothing and leaves
// the program the first window runs from untouched; with nothing changed, the build skips both steps.
import { spawn, spawnSync } from "node:child_process";
import { createHash } from "node:crypto";
import { readdirSync, readFileSync, readlinkSync, statSync } from "node:fs";
import { join } from "node:path";
import { executable, repo, sandbox, until } from "./harness";

function windowPids(): number[] {
  const pids: number[] = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (readlinkSync(`/proc/${entry}/exe`) === executable) pids.push(Number(entry));
    } catch {}
  }
  return pids;
}

const fingerprint = () => ({ inode: statSync(executable).ino, sha256: createHash("sha256").update(readFileSync(executable)).digest("hex") });


describe("./run", { timeout: 400_000 }, () => {
  it("run again while its window is open: says so, exits 0 and changes nothing; an unchanged tree is not rebuilt", async () => {
    expect(windowPids()).toEqual([]);
    const box = sandbox();
    const env = { ...process.env, ...box.env, MORVO_SECRET_STORE_FILE: join(box.dir, "secrets.json") };
    const first = spawn(join(repo, "run"), [], { env, stdio: ["ignore", "pipe", "pipe"], detached: true });
    let firstOutput = "";
    first.stdout.on("data", (c) => (firstOutput += c));
    first.stderr.on("data", (c) => (firstOutput += c));
    try {
      const [pid] = await until("the first window", () => {
        const pids = windowPids();
        return pids.length > 0 ? pids : undefined;
      }, 240_000);
      const before = fingerprint();

      const second = spawnSync(join(repo, "run"), [], { env, encoding: "utf8", timeout: 60_000 });
      expect(second.status, second.stderr).toBe(0);
      expect(second.stdout).toContain("Morvo AI is already running: its window was brought forward.");
      expect(second.stdout + second.stderr).not.toMatch(/Building|Linking|vite/);
      expect(windowPids()).toEqual([pid]);
      expect(fingerprint()).toEqual(before);

      const build = spawnSync(join(repo, "scripts/build"), [], { env, encoding: "utf8", timeout: 120_000 });
      expect(build.status, build.stderr).toBe(0);
      expect(build.stdout).toContain("page unchanged: not rebuilt");
      expect(build.stdout).toContain("host unchanged: not rebuilt");
      expect(fingerprint()).toEqual(before);
    } finally {
      for (const pid of windowPids()) process.kill(pid, "SIGTERM");
      await until("the first ./run to end", () => (first.exitCode !== null || first.signalCode !== null ? true : undefined), 30_000).catch(() => {
        process.kill(-first.pid!, "SIGKILL");
      });
    }
    expect(firstOutput).toContain("cloud stand-in listening on http://127.0.0.1:");
  });
});
