// Starts the real application window (under the virtual display the suite runs in) with a test script
// injected into its page. The script gets `report(value)` (a line "MORVO-TEST <json>" on standard output)
// and `host(message)` (test-only requests: {size:true}, {resize:[w,h]}); the app quits when it returns.
import { spawn } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import type { Readable } from "node:stream";
import { fileURLToPath } from "node:url";
import { pageKitExpression, type PageKit } from "./page-kit";
import { sampleWebThreadCpu, type WebThreadCpu } from "./web-thread-cpu";

export const repo = resolve(dirname(fileURLToPath(import.meta.url)), "../../..");
export const buildDir = process.env.MORVO_BUILD_DIR || join(repo, "build", "host");
export const executable = join(buildDir, "morvo-ai-desktop");
/** How the application's lines carrying a page report begin (the page's `report(value)`). */
const REPORT_PREFIX = "MORVO-TEST ";

export interface Launch {
  code: number | null;
  signal: NodeJS.Signals | null;
  reports: unknown[];
  prompts: string[];
  stdout: string;
  stderr: string;
  /** What the web process's main thread ran while the window was up (see busy-stretch.ts). */
  webCpu: WebThreadCpu;
}

export interface Sandbox {
  dir: string;
  dataHome: string;
  /** Addresses the fake xdg-open was started with, one per start. */
  opened(): string[];
  env: Record<string, string>;
}

// Folders made by the test file that imports this; removed when that file's tests are done. Outside the
// test runner (the window benchmark) the caller removes its own folder.
const made: string[] = [];
globalThis.afterAll?.(async () => {
  for (const dir of made.splice(0)) {
    // The web view's helper processes outlive the window by a moment and can still be filling its cache
    // folder, so a removal that finds new entries is tried again.
    for (let attempt = 1; ; attempt++) {
      try {
        rmSync(dir, { recursive: true, force: true });
        break;
      } catch (error) {
        if ((error as NodeJS.ErrnoException).code !== "ENOTEMPTY" || attempt === 20) throw error;
        await new Promise((resolve) => setTimeout(resolve, 250));
      }
    }
  }
});

/** Where window tests keep their screenshots (made when missing): MORVO_SCREENSHOT_DIR, else reports/screenshots. */
export function screenshotDir(): string {
  const dir = process.env.MORVO_SCREENSHOT_DIR ?? join(repo, "reports", "screenshots");
  mkdirSync(dir, { recursive: true });
  return dir;
}

/** A data folder of its own and a fake xdg-open that records what it was asked to open. */
export function sandbox(): Sandbox {
  const dir = mkdtempSync(join(tmpdir(), "morvo-window-"));
  made.push(dir);
  const bin = join(dir, "bin");
  const log = join(dir, "opened.txt");
  const fake = join(bin, "xdg-open");
  mkdirSync(bin, { recursive: true });
  writeFileSync(fake, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${log}'\n`);
  chmodSync(fake, 0o755);
  const dataHome = join(dir, "data");
  return {
    dir,
    dataHome,
    opened: () => (existsSync(log) ? readFileSync(log, "utf8").split("\n").filter(Boolean) : []),
    env: { XDG_DATA_HOME: dataHome, XDG_CACHE_HOME: join(dir, "cache"), PATH: `${bin}:${process.env.PATH}` },
  };
}

export type PageBody = (report: (value: unknown) => Promise<void>, host: (message: unknown) => Promise<any>, data: any, kit: PageKit) => Promise<void>;

/**
 * Writes `body` as a test script for the page into `dir` and answers its path. Only the function's source text
 * reaches the page, so it cannot use anything from the caller's scope; `data` is handed to it as a value. The
 * application quits when the body returns or fails (its error is reported as {scriptError}).
 */
export function writePageScript(dir: string, body: PageBody, data: unknown = null): string {
  const script = join(dir, `page-${Date.now()}-${Math.random().toString(16).slice(2)}.js`);
  writeFileSync(
    script,
    `(async () => {
      const handler = window.webkit.messageHandlers.morvoTest;
      const report = (value) => handler.postMessage({ report: value });
      const host = (message) => handler.postMessage(message);
      const data = ${JSON.stringify(data ?? null)};
      const kit = ${pageKitExpression()};
      try { await (${body.toString()})(report, host, data, kit); }
      catch (error) { await report({ scriptError: String(error) + (error && error.stack ? "\\n" + error.stack : "") }); }
      await host({ quit: true });
    })();`,
  );
  return script;
}

/**
 * Follows a program's standard output as it arrives: the value of each "MORVO-TEST" line goes to `onReport`
 * and every line to `onLine`, a last line without its line feed once the output ends. Answers a function
 * that gives the whole output read so far.
 */
export function followReports(stdout: Readable, onReport: (report: any) => void, onLine: (line: string) => void = () => {}): () => string {
  let text = "";
  let pending = "";
  const take = (line: string) => {
    onLine(line);
    if (line.startsWith(REPORT_PREFIX)) onReport(JSON.parse(line.slice(REPORT_PREFIX.length)));
  };
  stdout.setEncoding("utf8");
  stdout.on("data", (chunk: string) => {
    text += chunk;
    pending += chunk;
    for (let end = pending.indexOf("\n"); end >= 0; end = pending.indexOf("\n")) {
      const line = pending.slice(0, end);
      pending = pending.slice(end + 1);
      take(line);
    }
  });
  stdout.on("end", () => {
    if (pending !== "") take(pending);
    pending = "";
  });
  return () => text;
}

/** Runs `body` inside the page (see writePageScript) and resolves once the application has exited. */
export function runInPage(
  box: Sandbox,
  body: PageBody,
  options: { args?: string[]; env?: Record<string, string | undefined>; timeoutMs?: number; data?: unknown; program?: string } = {},
): Promise<Launch> {
  const script = writePageScript(box.dir, body, options.data);
  return launch([`--test-script=${script}`, ...(options.args ?? [])], { ...box.env, ...options.env }, options.timeoutMs, options.program);
}

/** The page's reports of a launch that ended well; fails the test with the script's error otherwise. */
export function reportedSteps(run: Launch): any[] {
  expect(run.code, `exit status; stderr:\n${run.stderr}`).toBe(0);
  const failed = (run.reports as any[]).find((report) => report.scriptError);
  expect(failed?.scriptError, "the page script failed").toBeUndefined();
  return run.reports as any[];
}

/** Starts the built program, or `program` (a copy of it installed elsewhere), and waits for it to exit. */
export function launch(args: string[], env: Record<string, string | undefined>, timeoutMs = 60_000, program = executable): Promise<Launch> {
  if (!existsSync(program)) throw new Error(`${program} is missing: run scripts/build first`);
  const merged: Record<string, string> = {};
  for (const [key, value] of Object.entries({ ...process.env, ...env })) if (value !== undefined) merged[key] = value;
  const child = spawn(program, args, { env: merged, stdio: ["ignore", "pipe", "pipe"] });
  const reports: unknown[] = [];
  const prompts: string[] = [];
  const stdout = followReports(
    child.stdout,
    (report) => reports.push(report),
    (line) => {
      if (line.startsWith("MORVO-PROMPT ")) prompts.push(JSON.parse(line.slice(13)));
    },
  );
  let stderr = "";
  child.stderr.setEncoding("utf8").on("data", (chunk: string) => (stderr += chunk));
  const webCpu = sampleWebThreadCpu(child.pid!, 20);
  return new Promise((resolvePromise, reject) => {
    const timer = setTimeout(() => {
      webCpu.stop();
      child.kill("SIGKILL");
      reject(new Error(`the application did not finish within ${timeoutMs} ms\nstdout:\n${stdout()}\nstderr:\n${stderr}`));
    }, timeoutMs);
    child.on("exit", (code, signal) => {
      clearTimeout(timer);
      webCpu.stop();
      resolvePromise({ code, signal, reports, prompts, stdout: stdout(), stderr, webCpu });
    });
  });
}

/** The one report of a run that must end well; the page script must not have failed. */
export function onlyReport(run: Launch): any {
  expect(run.code, `exit status; stderr:\n${run.stderr}`).toBe(0);
  expect(run.reports).toHaveLength(1);
  const [report] = run.reports as any[];
  expect(report.scriptError, "the page script failed").toBeUndefined();
  return report;
}

/** Polls `get` (which may answer later) until it answers something other than undefined, or fails naming what it waited for. */
export async function until<T>(what: string, get: () => T | undefined | Promise<T | undefined>, ms = 60_000): Promise<T> {
  const end = Date.now() + ms;
  for (;;) {
    const value = await get();
    if (value !== undefined) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((done) => setTimeout(done, 100));
  }
}
