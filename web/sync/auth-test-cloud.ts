// Test support for page tests that run in a DOM environment: starts the loopback cloud stand-in as a child
// process, and offers a fetch that talks to it from Node. (The DOM environment rewrites
// `new URL(path, import.meta.url)` into a page address, so the server's path is built from the module's
// own file path; and its own fetch applies a page origin's cross-origin rules, which are not under test.)

import { spawn } from "node:child_process";
import { request } from "node:http";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const SERVER = join(dirname(fileURLToPath(import.meta.url)), "..", "..", "stand-ins", "cloud", "server.mjs");

/** Plain HTTP from Node, answered as a Response; redirects are not followed. */
export const nodeFetch: typeof fetch = (input, init = {}) =>
  new Promise<Response>((resolve, reject) => {
    const signal = init.signal ?? undefined;
    if (signal?.aborted) return reject(new DOMException("The operation was aborted.", "AbortError"));
    const headers: Record<string, string> = {};
    new Headers(init.headers).forEach((value, key) => (headers[key] = value));
    const outgoing = request(String(input), { method: init.method ?? "GET", headers }, (incoming) => {
      const chunks: Buffer[] = [];
      incoming.on("data", (chunk: Buffer) => chunks.push(chunk));
      incoming.on("error", reject);
      incoming.on("end", () => {
        const answer = new Headers();
        for (const [key, value] of Object.entries(incoming.headers)) if (typeof value === "string") answer.set(key, value);
        resolve(new Response(Buffer.concat(chunks).toString("utf8"), { status: incoming.statusCode ?? 0, headers: answer }));
      });
    });
    outgoing.on("error", (error) => reject(new TypeError(`fetch failed: ${error.message}`)));
    signal?.addEventListener("abort", () => {
      outgoing.destroy();
      reject(new DOMException("The operation was aborted.", "AbortError"));
    });
    if (init.body !== undefined && init.body !== null) outgoing.write(String(init.body));
    outgoing.end();
  });

export interface TestCloud {
  /** Base address, e.g. "http://127.0.0.1:40123". */
  url: string;
  /** GET a test control of the stand-in; answers its JSON. */
  read<T = unknown>(path: string): Promise<T>;
  stop(): Promise<void>;
}

/** Starts the stand-in on a free port; `allowedOrigins` are the pages that may call it from a browser. */
export async function startTestCloud(options: { allowedOrigins?: string[] } = {}): Promise<TestCloud> {
  const env = { ...process.env };
  if (options.allowedOrigins) env.STANDIN_ALLOWED_ORIGINS = options.allowedOrigins.join(",");
  const child = spawn(process.execPath, [SERVER, "--port", "0"], { stdio: ["ignore", "pipe", "pipe"], env });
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
    async read<T>(path: string) {
      const response = await nodeFetch(`${url}${path}`);
      const text = await response.text();
      if (!response.ok) throw new Error(`${path} answered ${response.status}: ${text}`);
      return JSON.parse(text) as T;
    },
    stop: () =>
      new Promise<void>((resolve) => {
        if (child.exitCode !== null || child.signalCode !== null) return resolve();
        child.once("exit", () => resolve());
        child.kill("SIGTERM");
      }),
  };
}
