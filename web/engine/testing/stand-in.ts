// This folder holds the engine tests' fixtures: the stand-in servers as child processes, a scripted chat
// server behind fetch, and a recording tool.
//
// Starts a stand-in server as a child process on a free loopback port for a test file, and watches for
// its death as well as its readiness, so a crashed stand-in fails the test with its output.

import { spawn, type ChildProcess } from "node:child_process";
import { fileURLToPath } from "node:url";

export const REPO_ROOT = fileURLToPath(new URL("../../../", import.meta.url));

export interface StandIn {
  origin: string;
  output(): string;
  stop(): Promise<void>;
}

export async function startStandIn(script: string, args: string[], ready: RegExp, timeoutMs = 15_000): Promise<StandIn> {
  const child: ChildProcess = spawn(process.execPath, [`${REPO_ROOT}${script}`, ...args], {
    cwd: REPO_ROOT,
    stdio: ["ignore", "pipe", "pipe"],
  });
  let log = "";
  const exited = new Promise<void>((resolve) => child.once("exit", () => resolve()));
  const origin = await new Promise<string>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`${script} did not start in time:\n${log}`)), timeoutMs);
    const onData = (chunk: Buffer) => {
      log += chunk.toString("utf8");
      const found = ready.exec(log);
      if (found) {
        clearTimeout(timer);
        resolve(found[1]);
      }
    };
    child.stdout?.on("data", onData);
    child.stderr?.on("data", (chunk: Buffer) => (log += chunk.toString("utf8")));
    child.once("exit", (code, signal) => {
      clearTimeout(timer);
      reject(new Error(`${script} exited (${code ?? signal}) before it was ready:\n${log}`));
    });
  });
  return {
    origin,
    output: () => log,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill("SIGTERM");
      await exited;
    },
  };
}

export async function postJson(url: string, body: unknown, token?: string): Promise<unknown> {
  const response = await fetch(url, {
    method: "POST",
    headers: { "content-type": "application/json", ...(token ? { authorization: `Bearer ${token}` } : {}) },
    body: JSON.stringify(body),
  });
  const text = await response.text();
  if (!response.ok) throw new Error(`${url} answered ${response.status}: ${text}`);
  return text === "" ? null : JSON.parse(text);
}

/** Cloud stand-in on a free port, with a signed-in account's bearer token. */
export async function startCloud(): Promise<StandIn & { token: string }> {
  const cloud = await startStandIn("stand-ins/cloud/server.mjs", ["--port", "0", "--chunk-gap-ms", "1"], /listening on (http:\/\/127\.0\.0\.1:\d+)/);
  try {
    const email = "engine@test.example";
    const action = (args: unknown) => postJson(`${cloud.origin}/api/action`, { path: "auth:signIn", args });
    await action({ provider: "email-code", params: { email } });
    const codeAnswer = (await (await fetch(`${cloud.origin}/test/email-code?email=${encodeURIComponent(email)}`)).json()) as { code: string };
    const signed = (await action({ provider: "email-code", params: { email, code: codeAnswer.code } })) as {
      status: string;
      value: { tokens: { token: string } };
      errorMessage?: string;
    };
    if (signed.status !== "success") throw new Error(`sign-in failed: ${signed.errorMessage}`);
    return { ...cloud, token: signed.value.tokens.token };
  } catch (error) {
    await cloud.stop();
    throw error;
  }
}
