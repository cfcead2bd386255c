// Closing the window closes the browser agent's session: the stand-in shows the command line, and with the
// real browser agent no browser is left running.
import { chmodSync, mkdirSync, readFileSync, readdirSync, existsSync, symlinkSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { repo, reportedSteps, runInPage, sandbox } from "./harness";
import { agentBrowser, agentRuntimeDir, alive, removeRuntimeDir, sessionProcesses, startSite, waitFor } from "./agent-browser-fixture";

const quitAtOnce = async () => {};

// The processes whose environment names `runtimeDir`: the application run with it and all it started.
function processesOf(runtimeDir: string): number[] {
  const found: number[] = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (readFileSync(`/proc/${entry}/environ`, "latin1").split("\0").includes(`XDG_RUNTIME_DIR=${runtimeDir}`)) found.push(Number(entry));
    } catch {
      // ended meanwhile, or not ours
    }
  }
  return found;
}

// Running and not yet ended: a zombie has ended, whoever reaps it.
function running(pid: number): boolean {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "latin1");
    return stat.slice(stat.lastIndexOf(")") + 2, stat.lastIndexOf(")") + 3) !== "Z";
  } catch {
    return false;
  }
}

describe("closing the window", () => {
  it("runs the browser agent's close for the application's session", async () => {
    const box = sandbox();
    const root = join(box.dir, "root");
    const bin = join(root, "runtime", "agent-tools", "node_modules", ".bin");
    mkdirSync(bin, { recursive: true });
    symlinkSync(join(repo, "stand-ins", "agent-browser"), join(bin, "agent-browser"));
    const record = join(box.dir, "agent-browser.jsonl");
    const run = await runInPage(box, quitAtOnce, {
      env: { VURI_ROOT: root, STANDIN_AGENT_BROWSER_RECORD: record, STANDIN_AGENT_BROWSER_SCRIPT: undefined },
    });
    expect(run.code, run.stderr).toBe(0);
    expect(existsSync(record), "the close ran before the application ended").toBe(true);
    const starts = readFileSync(record, "utf8").trim().split("\n").map((line) => JSON.parse(line));
    expect(starts.map((start) => start.argv)).toEqual([["--session", "morvo-ai", "close"]]);
  });

  it("leaves no browser of the real browser agent running", async () => {
    const site = await startSite();
    const runtimeDir = agentRuntimeDir();
    try {
      await agentBrowser(runtimeDir, ["--session", "morvo-ai", "open", site.url]);
      const browser = sessionProcesses(runtimeDir, "morvo-ai");
      expect(browser.length).toBeGreaterThan(1);
      const run = await runInPage(sandbox(), quitAtOnce, { env: { XDG_RUNTIME_DIR: runtimeDir, VURI_ROOT: undefined } });
      expect(run.code, run.stderr).toBe(0);
      expect(await waitFor(() => browser.every((pid) => !alive(pid)), 20_000)).toBe(true);
    } finally {
      await agentBrowser(runtimeDir, ["close", "--all"]).catch(() => "");
      await site.close();
      removeRuntimeDir(runtimeDir);
    }
  });

  it("leaves no process behind after a run that used the real browser agent", async () => {
    const site = await startSite();
    const runtimeDir = agentRuntimeDir();
    try {
      expect(processesOf(runtimeDir)).toEqual([]);
      const run = await runInPage(
        sandbox(),
        async (report, _host, url) => {
          const shell = (window as any).__MORVO_INTERNALS__;
          await report(await shell.invoke("agent_browser_call", { tool: "browser_open", input: { url } }).catch((error: unknown) => ({ error })));
        },
        { env: { XDG_RUNTIME_DIR: runtimeDir, VURI_ROOT: undefined }, data: site.url, timeoutMs: 120_000 },
      );
      expect(reportedSteps(run)[0]).toEqual(expect.stringContaining("Start"));
      expect(await waitFor(() => processesOf(runtimeDir).length === 0, 20_000), `left: ${processesOf(runtimeDir).join(" ")}`).toBe(true);
    } finally {
      await agentBrowser(runtimeDir, ["close", "--all"]).catch(() => "");
      await site.close();
      removeRuntimeDir(runtimeDir);
    }
  });

  it("ends a daemon the browser agent started in a session of its own, deaf to SIGTERM", async () => {
    const box = sandbox();
    const root = join(box.dir, "root");
    const bin = join(root, "runtime", "agent-tools", "node_modules", ".bin");
    mkdirSync(bin, { recursive: true });
    const pidFile = join(box.dir, "daemon.pid");
    // An agent that leaves a daemon as such programs do: out of its group and session, ignoring SIGTERM,
    // its parent gone before the command answers. Its close at exit starts nothing.
    writeFileSync(
      join(bin, "agent-browser"),
      `#!/bin/sh
case " $* " in *" close "*) exit 0 ;; esac
( trap '' TERM; setsid sleep 3600 & echo $! > "$DAEMON_PID_FILE" )
echo '{"success":true,"data":{}}'
`,
    );
    chmodSync(join(bin, "agent-browser"), 0o755);
    let daemon = 0;
    try {
      const run = await runInPage(
        box,
        async (report) => {
          const shell = (window as any).__MORVO_INTERNALS__;
          await report(await shell.invoke("agent_browser_call", { tool: "browser_open", input: { url: "https://example.com/" } }).catch((error: unknown) => ({ error })));
        },
        { env: { VURI_ROOT: root, DAEMON_PID_FILE: pidFile, STANDIN_AGENT_BROWSER_SCRIPT: undefined } },
      );
      expect(run.code, run.stderr).toBe(0);
      expect(existsSync(pidFile), "the agent ran and started its daemon").toBe(true);
      daemon = Number(readFileSync(pidFile, "utf8").trim());
      expect(daemon).toBeGreaterThan(1);
      expect(await waitFor(() => !running(daemon), 20_000), `the daemon ${daemon} is still running`).toBe(true);
    } finally {
      if (daemon > 1 && running(daemon)) process.kill(daemon, "SIGKILL");
    }
  });
});
