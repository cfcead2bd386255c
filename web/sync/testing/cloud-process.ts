// Test support: runs the loopback cloud stand-in program as a child process. Shared by the test helpers
// that sign users in through the page's clients (cloud-standin.ts) and those for DOM test environments
// (auth-test-cloud.ts).

import { spawn } from "node:child_process";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

// Built from this module's own path: a DOM test environment turns `new URL(relative, import.meta.url)` into
// a page address.
const SERVER = join(dirname(fileURLToPath(import.meta.url)), "..", "..", "..", "stand-ins", "cloud", "server.mjs");

export interface CloudProcess {
  /** Base address, e.g. "http://127.0.0.1:40123". */
  url: string;
  stop(): Promise<void>;
}

/** Starts the stand-in on a free loopback port; fails when it dies or stays silent for 10 s. */
export async function spawnCloudProcess(extraArgs: string[], env: NodeJS.ProcessEnv): Promise<CloudProcess> {
  const child = spawn(process.execPath, [SERVER, "--port", "0", ...extraArgs], { stdio: ["ignore", "pipe", "pipe"], env });
  let output = "";
  const url = await new Promise<string>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`cloud stand-in did not start:\n${output}`)), 10_000);
    const onData = (chunk: Buffer) => {
      output += chunk.toString();
      const found = /listening on (http:\/\/127\.0\.0\.1:\d+)/.exec(output);
      if (found) {
        clearTimeout(timer);
        resolve(found[1]);
      }
    };
    child.stdout.on("data", onData);
    child.stderr.on("data", onData);
    child.once("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`cloud stand-in exited with ${code}:\n${output}`));
    });
  });
  return {
    url,
    stop: () =>
      new Promise<void>((resolve) => {
        if (child.exitCode !== null || child.signalCode !== null) return resolve();
        child.once("exit", () => resolve());
        child.kill("SIGTERM");
      }),
  };
}
