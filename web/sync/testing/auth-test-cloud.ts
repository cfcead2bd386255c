// Test support for page tests that run in a DOM environment: starts the loopback cloud stand-in as a child
// process, and offers a fetch that talks to it from Node (the DOM environment's own fetch applies a page
// origin's cross-origin rules, which are not under test).

import { request } from "node:http";
import { spawnCloudProcess } from "./cloud-process";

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
  const { url, stop } = await spawnCloudProcess([], env);
  return {
    url,
    async read<T>(path: string) {
      const response = await nodeFetch(`${url}${path}`);
      const text = await response.text();
      if (!response.ok) throw new Error(`${path} answered ${response.status}: ${text}`);
      return JSON.parse(text) as T;
    },
    stop,
  };
}
