// What the real-window benchmarks share: a profile signed in once in a setup run (with stored threads put in
// the host's store before the first start, so the controller loads them as a user's own), a window started on that profile whose
// reports arrive while it runs (so its memory can be read at a given moment), and the memory of a process
// with everything it started.

import { spawn } from "node:child_process";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { executable, followReports, runInPage, sandbox, writePageScript, type PageBody, type Sandbox } from "../host/tests/window/harness";
export { treePssMiB } from "./process-memory.mjs";
import { storedThread } from "../host/tests/window/stored-thread";
import { sampleWebThreadCpu, type WebThreadCpu } from "../host/tests/window/web-thread-cpu";
import { writeStoredKeys } from "../host/tests/window/stored-keys";
export { storedThread };

export interface Profile {
  box: Sandbox;
  env: Record<string, string>;
}

/**
 * A fresh profile signed in to the cloud stand-in at `cloud`, holding `threads`. Sign-in goes through the page
 * kit's helper, which also puts off the name question a new account gets.
 */
export async function signedInProfile(cloud: string, threads: { id: string }[], settings: Record<string, unknown> = {}): Promise<Profile> {
  const box = sandbox();
  mkdirSync(box.dataHome, { recursive: true });
  const env = { ...box.env, MORVO_SECRET_STORE_FILE: join(box.dir, "secrets.json") };
  // Put in the host's store before the first start, so the controller loads them as a user's own.
  writeStoredKeys(box.dataHome, { "vuri:settings": JSON.stringify({ memoryEnabled: false, ...settings }) }, threads);
  const run = await runInPage(
    box,
    async (report, _host, data, kit) => {
      await kit.signIn(`bench-${Date.now()}@example.com`, data.cloud);
      const stored = (await kit.stored("vuri:threads")) ?? [];
      await report({ threads: stored.length, messages: stored.reduce((sum: number, t: any) => sum + t.messages.length, 0) });
    },
    { args: ["--test-input", "--test-memory-gb=32"], env, timeoutMs: 300_000, data: { cloud } },
  );
  const result = run.reports.at(-1) as { threads?: number; scriptError?: string } | undefined;
  if (run.code !== 0 || result?.threads !== threads.length) throw new Error(`the setup run failed: ${JSON.stringify(result)}\n${run.stderr}`);
  return { box, env };
}

/**
 * A year of chats at a heavy user's scale: `messages` messages averaging 2,500 characters in chats of 100,
 * and one message carrying a 10 MB text attachment (about 60 MB of JSON in all at 20,000 messages).
 */
export function largeChats(messages = 20_000): ReturnType<typeof storedThread>[] {
  const filler = "Some words of an ordinary reply, with a number 12345 and a link https://example.org/page. ";
  const text = (n: number) => `Message ${n}: ${filler.repeat(27)}`.slice(0, 2_500);
  const chats = Array.from({ length: Math.ceil(messages / 100) }, (_, c) => {
    const thread = storedThread(`Chat ${c}`, Math.min(100, messages - c * 100), { idSeed: 1000 + c, short: true });
    for (const [i, message] of thread.messages.entries()) message.text = text(c * 100 + i);
    return thread;
  });
  const csv = "date,amount,note\n" + "2026-01-01,12.50,groceries and more\n".repeat(Math.ceil(10_000_000 / 36));
  (chats[0].messages[0] as Record<string, unknown>).attachments = [{ id: "att_big", kind: "text", name: "ledger.csv", mediaType: "text/csv", bytes: csv.length, text: csv }];
  return chats;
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
): Promise<{ code: number | null; stderr: string; webCpu: WebThreadCpu }> {
  const script = writePageScript(profile.box.dir, body, data);
  const started = process.hrtime.bigint();
  const child = spawn(executable, [`--test-script=${script}`, "--test-input", "--test-memory-gb=32"], {
    env: { ...process.env, ...profile.env },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let stderr = "";
  child.stderr.setEncoding("utf8").on("data", (chunk: string) => (stderr += chunk));
  const webCpu = sampleWebThreadCpu(child.pid!, 20);
  followReports(child.stdout, (report) => {
    if (report.scriptError) stderr += `\npage script: ${report.scriptError}`;
    onReport(report, Number(process.hrtime.bigint() - started) / 1e6, child.pid!);
  });
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      webCpu.stop();
      child.kill("SIGKILL");
      reject(new Error(`the window did not finish within ${timeoutMs} ms\n${stderr}`));
    }, timeoutMs);
    child.on("exit", (code) => {
      clearTimeout(timer);
      webCpu.stop();
      resolve({ code: stderr.includes("page script:") ? 1 : code, stderr, webCpu });
    });
  });
}

export const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
