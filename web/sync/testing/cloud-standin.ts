// Test support: runs the loopback cloud stand-in as a child process and signs users in through the page's
// own clients. Used by tests only.

import { AuthClient, memoryStorage } from "../backend-auth";
import { BackendClient } from "../backend-client";
import { spawnCloudProcess } from "./cloud-process";

export interface CloudStandIn {
  /** Base address, e.g. "http://127.0.0.1:40123"; the cloud URL is this + "/chat". */
  url: string;
  /** POST to a test control; answers its JSON. */
  control<T = unknown>(path: string, body?: unknown): Promise<T>;
  /** GET a test control; answers its JSON. */
  read<T = unknown>(path: string): Promise<T>;
  /** Signs a user in by e-mail code through the page's clients. */
  signIn(email: string): Promise<{ client: BackendClient; auth: AuthClient }>;
  stop(): Promise<void>;
}

async function answer<T>(response: Response, what: string): Promise<T> {
  const text = await response.text();
  if (!response.ok) throw new Error(`${what} answered ${response.status}: ${text}`);
  return JSON.parse(text) as T;
}

/** The page origins a browser may call the stand-in from when a test names none. */
export const DEFAULT_PAGE_ORIGINS = ["morvo://localhost", "http://localhost:1420", "http://127.0.0.1:1420"];

/**
 * Starts the stand-in on a free loopback port (or the given one); fails when it dies or stays silent. `origins` adds page
 * origins (a test's page server) to those a browser may call it from.
 */
export async function startCloudStandIn(options: { chunkGapMs?: number; origins?: string[]; port?: number } = {}): Promise<CloudStandIn> {
  const args: string[] = [];
  if (options.port !== undefined) args.push("--port", String(options.port));
  if (options.chunkGapMs !== undefined) args.push("--chunk-gap-ms", String(options.chunkGapMs));
  const env = { ...process.env, STANDIN_ALLOWED_ORIGINS: [...DEFAULT_PAGE_ORIGINS, ...(options.origins ?? [])].join(",") };
  const { url, stop } = await spawnCloudProcess(args, env);

  const standIn: CloudStandIn = {
    url,
    control: async (path, body = {}) =>
      answer(await fetch(`${url}${path}`, { method: "POST", headers: { "content-type": "application/json" }, body: JSON.stringify(body) }), path),
    read: async (path) => answer(await fetch(`${url}${path}`), path),
    signIn: (email) => signInByEmailCode(url, email),
    stop,
  };
  return standIn;
}

/** Signs a user in by e-mail code through the page's clients, on a stand-in already running at `url`. */
export async function signInByEmailCode(url: string, email: string): Promise<{ client: BackendClient; auth: AuthClient }> {
  const client = new BackendClient(url, { pollTimeoutMs: 5_000, retryDelayMs: () => 50 });
  const auth = new AuthClient(client, { storage: memoryStorage() });
  await auth.load();
  await auth.signIn("email-code", { email });
  const codePath = `/test/email-code?email=${encodeURIComponent(email)}`;
  const { code } = await answer<{ code: string }>(await fetch(`${url}${codePath}`), codePath);
  await auth.signIn("email-code", { email, code });
  return { client, auth };
}
