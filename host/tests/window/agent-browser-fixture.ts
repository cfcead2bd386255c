// The real browser agent for tests: a loopback site to drive, a runtime folder of its own (so its session
// sockets meet no other test's), and the processes a session leaves running.
import { execFile } from "node:child_process";
import { promisify } from "node:util";
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { createServer, type Server } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { repo } from "./harness";

export const realAgentBrowser = join(repo, "runtime", "agent-tools", "node_modules", ".bin", "agent-browser");

const PAGES: Record<string, string> = {
  "/": `<!doctype html><title>Start</title>
    <form action="/done"><input name="q" aria-label="Query"></form>
    <button onclick="this.textContent = 'Clicked ' + document.querySelector('input').value">Press me</button>`,
  "/done": `<!doctype html><title>Done</title><a href="/">Back</a>`,
  "/other": `<!doctype html><title>Other</title><a href="/">Home</a>`,
};

export interface Site {
  url: string;
  close(): Promise<void>;
}

export async function startSite(): Promise<Site> {
  const server: Server = createServer((request, response) => {
    const page = PAGES[new URL(request.url ?? "/", "http://localhost").pathname];
    response.writeHead(page ? 200 : 404, { "content-type": "text/html; charset=utf-8" });
    response.end(page ?? "not found");
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const address = server.address();
  if (!address || typeof address === "string") throw new Error("no loopback address");
  return {
    url: `http://127.0.0.1:${address.port}`,
    close: () => new Promise((resolve) => server.close(() => resolve())),
  };
}

/** A runtime folder for the agent's session sockets; removed by the caller. */
export function agentRuntimeDir(): string {
  return mkdtempSync(join(tmpdir(), "morvo-agent-runtime-"));
}

/**
 * Runs the real browser agent directly, as a user would from a shell. Never synchronously: the site is
 * served by this same process, which must stay free to answer the browser.
 */
export async function agentBrowser(runtimeDir: string, args: string[]): Promise<string> {
  const { stdout } = await promisify(execFile)(realAgentBrowser, args, {
    env: { ...process.env, XDG_RUNTIME_DIR: runtimeDir, AGENT_BROWSER_EXECUTABLE_PATH: "/usr/bin/chromium" },
    encoding: "utf8",
    timeout: 60_000,
  });
  return stdout.trim();
}

/** The session's background process and everything under it (the browser), by pid. */
export function sessionProcesses(runtimeDir: string, session: string): number[] {
  const pidFile = join(runtimeDir, "agent-browser", `${session}.pid`);
  if (!existsSync(pidFile)) return [];
  const root = Number(readFileSync(pidFile, "utf8").trim());
  const parents = new Map<number, number>();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      parents.set(Number(entry), Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]));
    } catch {
      // ended meanwhile
    }
  }
  const found = parents.has(root) ? [root] : [];
  for (let i = 0; i < found.length; i++) {
    for (const [pid, parent] of parents) if (parent === found[i]) found.push(pid);
  }
  return found;
}

export function alive(pid: number): boolean {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

export async function waitFor(check: () => boolean, timeoutMs: number): Promise<boolean> {
  for (const end = Date.now() + timeoutMs; Date.now() < end; ) {
    if (check()) return true;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  return check();
}

export function removeRuntimeDir(dir: string) {
  rmSync(dir, { recursive: true, force: true });
}
