// The local chat server as the page starts it in the real window: the stand-in llama-server through
// start_sidecar with the gemma command line, readiness polled over HTTP, and the server killed when the
// window closes; and a server with a helper process of its own, of which nothing outlives the window,
// however the window's process ends.
import { createServer } from "node:net";
import { existsSync, mkdirSync, readdirSync, readFileSync, symlinkSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { buildDir, repo, runInPage, sandbox } from "./harness";

function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address() as { port: number };
      server.close(() => resolve(port));
    });
  });
}

/** Running: the process exists and is not a zombie waiting to be reaped. */
function running(pid: number): boolean {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    return stat.slice(stat.lastIndexOf(")") + 2)[0] !== "Z";
  } catch {
    return false;
  }
}

/** The fields of /proc/<pid>/stat after the command name: state, parent, group. */
function stat(pid: number): { state: string; parent: number; group: number } | null {
  try {
    const text = readFileSync(`/proc/${pid}/stat`, "utf8");
    const [state, parent, group] = text.slice(text.lastIndexOf(")") + 2).split(" ");
    return { state, parent: Number(parent), group: Number(group) };
  } catch {
    return null;
  }
}

/** Processes of the group that have not ended. */
function runningInGroup(group: number): number[] {
  return readdirSync("/proc")
    .filter((name) => /^\d+$/.test(name))
    .map(Number)
    .filter((pid) => {
      const entry = stat(pid);
      return entry !== null && entry.group === group && entry.state !== "Z";
    });
}

async function eventually(condition: () => boolean, limitMs = 10_000): Promise<boolean> {
  const until = Date.now() + limitMs;
  while (!condition()) {
    if (Date.now() > until) return condition();
    await new Promise((done) => setTimeout(done, 50));
  }
  return true;
}

/** The record the helper server writes once it runs: its own id and its helper's. */
async function familyReport(dir: string): Promise<{ pid: number; grandchild: number }> {
  const done = await eventually(() => readdirSync(dir).some((name) => name.endsWith(".json")), 60_000);
  if (!done) throw new Error("the server never reported");
  const name = readdirSync(dir).find((entry) => entry.endsWith(".json"))!;
  return JSON.parse(readFileSync(join(dir, name), "utf8"));
}

/** The page script with values handed in: the harness embeds a script by its source text. */
function withValues<T>(values: T, body: (report: (value: unknown) => Promise<void>, host: unknown, values: T) => Promise<void>) {
  const source = `async (report, host) => (${body.toString()})(report, host, ${JSON.stringify(values)})`;
  return Object.assign(async () => {}, { toString: () => source });
}

describe("the local chat server", () => {
  it("is started by the page with the gemma command line, polled until healthy, and killed with the window", async () => {
    const box = sandbox();
    const root = join(box.dir, "vuri-root");
    mkdirSync(join(root, "runtime", "llama"), { recursive: true });
    symlinkSync(join(repo, "stand-ins", "llama-server"), join(root, "runtime", "llama", "llama-server"));
    const folder = join(root, "models", "gemma-4-e2b");
    mkdirSync(folder, { recursive: true });
    writeFileSync(join(folder, "gemma-4-E2B-it-Q4_0.gguf"), "weights");
    writeFileSync(join(folder, "mmproj-gemma-4-E2B-it-Q8_0.gguf"), "projector");
    const script = join(box.dir, "llama-script.json");
    writeFileSync(script, JSON.stringify({ loadMs: 1500, loadingProbes: 2 }));
    const record = join(box.dir, "started.jsonl");
    const port = await freePort();

    const run = await runInPage(
      box,
      withValues({ port }, async (report, _host, { port }) => {
        const invoke = (window as any).__MORVO_INTERNALS__.invoke;
        const [runtime, models] = await invoke("default_dirs", {});
        const m = `${models}/gemma-4-e2b/`;
        const args = [
          "-m", `${m}gemma-4-E2B-it-Q4_0.gguf`, "--mmproj", `${m}mmproj-gemma-4-E2B-it-Q8_0.gguf`, "--reasoning", "off",
          "--alias", "gemma-4-e2b", "--host", "127.0.0.1", "--port", String(port), "--ctx-size", "8192", "-ngl", "99",
        ];
        let missing: unknown = null;
        try {
          await invoke("start_sidecar", { name: "llama", binary: `${runtime}/llama/llama-server`, args: [...args.slice(0, 3), `${m}absent.gguf`] });
        } catch (error) {
          missing = error;
        }
        await invoke("stop_sidecar", { name: "sd" });
        const pid = await invoke("start_sidecar", { name: "llama", binary: `${runtime}/llama/llama-server`, args });
        const health: (number | string)[] = [];
        for (let i = 0; i < 90; i += 1) {
          try {
            const response = await fetch(`http://127.0.0.1:${port}/health`, { signal: AbortSignal.timeout(1500) });
            health.push(response.status);
            if (response.ok) break;
          } catch {
            health.push("down");
          }
          await new Promise((done) => setTimeout(done, 200));
        }
        const listed = await (await fetch(`http://127.0.0.1:${port}/v1/models`)).json();
        await report({ runtime, models, args, pid, missing, health, ids: listed.data.map((entry: { id: string }) => entry.id) });
      }),
      { env: { VURI_ROOT: root, STANDIN_RECORD: record, STANDIN_LLAMA_SCRIPT: script }, timeoutMs: 90_000 },
    );

    expect(run.code, `exit status; stderr:\n${run.stderr}`).toBe(0);
    expect(run.reports).toHaveLength(1);
    const report = run.reports[0] as any;
    expect(report.scriptError, "the page script failed").toBeUndefined();
    expect(report.runtime).toBe(join(root, "runtime"));
    expect(report.models).toBe(join(root, "models"));
    expect(report.missing).toMatch(new RegExp(`^Model file missing: ${join(folder, "absent.gguf")}\\. `));
    expect(typeof report.pid).toBe("number");
    // Loading first, then ready; nothing the page could not reach.
    expect(report.health).toContain(503);
    expect(report.health.at(-1)).toBe(200);
    expect(report.ids).toEqual(["gemma-4-e2b"]);

    const started = readFileSync(record, "utf8").trim().split("\n").map((line) => JSON.parse(line));
    expect(started).toHaveLength(1);
    expect(started[0]).toMatchObject({ program: "llama-server", argv: report.args, pid: report.pid, port });
    // The window closed: the server was killed with it.
    expect(running(report.pid)).toBe(false);
  });
});

describe("a local server with a helper of its own", () => {
  const child = join(buildDir, "tests", "misbehaving_child");

  /** The page starts the server and then either quits (the window closes) or waits to be ended. */
  async function startServer(report: (value: unknown) => Promise<void>, _host: unknown, data: { child: string; hold: boolean }) {
    const invoke = (window as any).__MORVO_INTERNALS__.invoke;
    const pid = await invoke("start_sidecar", { name: "sd", binary: data.child, args: ["family"] });
    await report({ pid });
    if (data.hold) await new Promise(() => {});
  }

  const endings: { how: string; signal: NodeJS.Signals | null }[] = [
    { how: "the window closes", signal: null },
    { how: "the window's process gets SIGTERM", signal: "SIGTERM" },
    { how: "the window's process gets SIGINT", signal: "SIGINT" },
    { how: "the window's process is killed", signal: "SIGKILL" },
  ];
  it.each(endings)("leaves no process of its tree behind when $how", async ({ signal }) => {
    expect(existsSync(child), `${child} is missing: run scripts/build first`).toBe(true);
    const box = sandbox();
    const reports = join(box.dir, "reports");
    mkdirSync(reports);
    const exited = runInPage(box, startServer as any, {
      env: { MORVO_CHILD_REPORT_DIR: reports },
      data: { child, hold: signal !== null },
      timeoutMs: 90_000,
    });
    const family = await familyReport(reports);
    // A page that does not hold quits at once, so its window may already have ended the family by now;
    // a held page's family must still be alive before the signal.
    if (signal) expect(stat(family.grandchild)?.state).not.toBe("Z");
    if (signal) {
      const host = stat(family.pid)!.parent;
      process.kill(host, signal);
    }
    const run = await exited;
    if (signal) {
      // Ended by that very signal, as without its own handling.
      expect(run.signal).toBe(signal);
    } else {
      expect(run.code, `exit status; stderr:\n${run.stderr}`).toBe(0);
      expect((run.reports[0] as any)?.pid).toBe(family.pid);
    }
    expect(await eventually(() => runningInGroup(family.pid).length === 0)).toBe(true);
    expect(running(family.pid)).toBe(false);
    expect(running(family.grandchild)).toBe(false);
  });
});
