// The cloud stand-in on the loopback port the embedded page was built for (scripts/build picks it), for the
// window tests that sign in.
import { spawn, type ChildProcess } from "node:child_process";
import { join } from "node:path";
import { repo } from "./harness";

/** The stand-in's port the page was built for: the same rule as scripts/cloud-env. */
export function builtCloudPort(): number {
  const configured = process.env.VITE_MORVO_CLOUD_URL;
  if (!configured) return Number(process.env.MORVO_CLOUD_PORT || 18390);
  const url = new URL(configured);
  if (url.protocol !== "http:" || url.hostname !== "127.0.0.1" || url.port === "") {
    throw new Error(`the page was built for ${configured}, not for a cloud stand-in on loopback`);
  }
  return Number(url.port);
}

export interface StandIn {
  output(): string;
  stop(): Promise<void>;
}

export function startCloud(port: number): Promise<StandIn> {
  const child: ChildProcess = spawn(process.execPath, [join(repo, "stand-ins", "cloud", "server.mjs"), "--port", String(port)], {
    stdio: ["ignore", "pipe", "pipe"],
    env: { ...process.env, STANDIN_ALLOWED_ORIGINS: "morvo://localhost" },
  });
  let output = "";
  const stop = () =>
    new Promise<void>((resolve) => {
      if (child.exitCode !== null || child.signalCode !== null) return resolve();
      child.once("exit", () => resolve());
      child.kill("SIGTERM");
    });
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      void stop();
      reject(new Error(`the cloud stand-in did not start on port ${port}:\n${output}`));
    }, 10_000);
    const onData = (chunk: Buffer) => {
      output += chunk.toString();
      if (output.includes(`listening on http://127.0.0.1:${port}`)) {
        clearTimeout(timer);
        resolve({ output: () => output, stop });
      }
    };
    child.stdout!.on("data", onData);
    child.stderr!.on("data", onData);
    child.once("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`the cloud stand-in exited with ${code} (is port ${port} taken?):\n${output}`));
    });
  });
}


export interface SuiteCloud {
  /** The stand-in's address, the one the page was built for. */
  url: string;
  /** What the stand-in has printed so far (its e-mail codes, its requests). */
  output(): string;
}

/**
 * The stand-in for the enclosing suite: started before its tests, stopped after them. Call it in a `describe`
 * body or at a file's top level.
 */
export function withCloud(): SuiteCloud {
  const port = builtCloudPort();
  let standIn: StandIn | null = null;
  beforeAll(async () => {
    standIn = await startCloud(port);
  });
  afterAll(async () => {
    await standIn?.stop();
  });
  return { url: `http://127.0.0.1:${port}`, output: () => standIn?.output() ?? "" };
}
