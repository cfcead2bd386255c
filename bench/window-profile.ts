// What the real-window benchmarks share: a profile signed in once in a setup run (with stored threads put in
// before the sign-in, so the controller loads them as a user's own), a window started on that profile whose
// reports arrive while it runs (so its memory can be read at a given moment), and the memory of a process
// with everything it started.

import { spawn } from "node:child_process";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { executable, followReports, runInPage, sandbox, writePageScript, type PageBody, type Sandbox } from "../host/tests/window/harness";
export { treePssMiB } from "./process-memory.mjs";
export { storedThread } from "../host/tests/window/stored-thread";

export interface Profile {
  box: Sandbox;
  env: Record<string, string>;
}

/**
 * A fresh profile signed in to the cloud stand-in at `cloud`, holding `threads`. Sign-in goes through the page
 * kit's helper, which also puts off the name question a new account gets.
 */
export async function signedInProfile(cloud: string, threads: unknown[], settings: Record<string, unknown> = {}): Promise<Profile> {
  const box = sandbox();
  mkdirSync(box.dataHome, { recursive: true });
  const env = { ...box.env, MORVO_SECRET_STORE_FILE: join(box.dir, "secrets.json") };
  const run = await runInPage(
    box,
    async (report, _host, data, kit) => {
      localStorage.setItem("vuri:threads", JSON.stringify(data.threads));
      localStorage.setItem("vuri:settings", JSON.stringify({ memoryEnabled: false, ...data.settings }));
      await kit.signIn(`bench-${Date.now()}@example.com`, data.cloud);
      const stored = JSON.parse(localStorage.getItem("vuri:threads") ?? "[]");
      await report({ threads: stored.length, messages: stored.reduce((sum: number, t: any) => sum + t.messages.length, 0) });
    },
    { args: ["--test-input", "--test-memory-gb=32"], env, timeoutMs: 180_000, data: { cloud, threads, settings } },
  );
  const result = run.reports.at(-1) as { threads?: number; scriptError?: string } | undefined;
  if (run.code !== 0 || result?.threads !== threads.length) throw new Error(`the setup run failed: ${JSON.stringify(result)}\n${run.stderr}`);
  return { box, env };
}

export type { PageBody };

/**
 * Starts the window on `profile` with `body` as its test script. `onReport` sees each report as it arrives,
 * with the milliseconds since the process was started and the process id; the promise ends with the run.
 */
export function windowRun(
  profile: Profile,
  body: PageBody,
  data: unknown,
  onReport: (report: any, elapsedMs: number, pid: number) => void,
  timeoutMs = 180_000,
): Promise<{ code: number | null; stderr: string }> {
  const script = writePageScript(profile.box.dir, body, data);
  const started = process.hrtime.bigint();
  const child = spawn(executable, [`--test-script=${script}`, "--test-input", "--test-memory-gb=32"], {
    env: { ...process.env, ...profile.env },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let stderr = "";
  child.stderr.setEncoding("utf8").on("data", (chunk: string) => (stderr += chunk));
  followReports(child.stdout, (report) => {
    if (report.scriptError) stderr += `\npage script: ${report.scriptError}`;
    onReport(report, Number(process.hrtime.bigint() - started) / 1e6, child.pid!);
  });
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      child.kill("SIGKILL");
      reject(new Error(`the window did not finish within ${timeoutMs} ms\n${stderr}`));
    }, timeoutMs);
    child.on("exit", (code) => {
      clearTimeout(timer);
      resolve({ code: stderr.includes("page script:") ? 1 : code, stderr });
    });
  });
}

export const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
