// Lets page code under Node (vitest) call the real host commands. It spawns `morvo-dispatch` (the host's
// dispatcher without a window, from `$MORVO_BUILD_DIR` or `build/host`) and installs on the given global an
// object shaped like the internals the desktop shell injects, so `@/bridge/host` (`invoke`, `listen`,
// `Channel`, `isDesktopShell`) works unchanged.
//
//   import { installDispatchBridge } from "@/bridge/testing/dispatch-bridge";
//   let bridge: DispatchBridge;
//   beforeAll(() => { bridge = installDispatchBridge(globalThis, { env: { XDG_DATA_HOME: tmpDir } }); });
//   afterAll(() => bridge.close());
//   ... await invoke("default_dirs") ...
//
// `globalThis.window` is created when missing (pass a happy-dom window to use that one). The child gets the
// environment you give it on top of the test's own (the data directory comes from XDG_DATA_HOME, as in the
// real application). Plugin commands ("plugin:...") need the window and are refused by morvo-dispatch, except
// the SQL plugin's and the store's, which run there as in the window.
// `close()` ends the child's input; it answers what is in flight, kills the processes it started and exits.
import { spawn, type ChildProcessWithoutNullStreams } from "node:child_process";
import { existsSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import type { HostEvent, InternalsChannel, ShellInternals } from "../host";

export interface DispatchBridgeOptions {
  /** Extra environment for the child (XDG_DATA_HOME, VURI_ROOT, PATH...). */
  env?: Record<string, string | undefined>;
  /** Path of morvo-dispatch; default `$MORVO_BUILD_DIR/morvo-dispatch` or `<repo>/build/host/morvo-dispatch`. */
  executable?: string;
}

export interface DispatchBridge {
  readonly internals: ShellInternals;
  readonly child: ChildProcessWithoutNullStreams;
  /** Everything the child wrote to standard error so far. */
  stderr(): string;
  /** Ends the child's input and resolves with its exit code once it has exited. */
  close(): Promise<number | null>;
}

export function dispatchExecutable(): string {
  const repo = resolve(dirname(fileURLToPath(import.meta.url)), "../../..");
  const dir = process.env.MORVO_BUILD_DIR || join(repo, "build", "host");
  return join(dir, "morvo-dispatch");
}

type Pending = { resolve: (value: unknown) => void; reject: (reason: string) => void };

export function installDispatchBridge(target: object, options: DispatchBridgeOptions = {}): DispatchBridge {
  const executable = options.executable ?? dispatchExecutable();
  if (!existsSync(executable)) {
    throw new Error(`${executable} is missing: build the host first (scripts/build)`);
  }
  const child = spawn(executable, [], {
    env: { ...process.env, ...options.env },
    stdio: ["pipe", "pipe", "pipe"],
  });
  let errors = "";
  child.stderr.setEncoding("utf8");
  child.stderr.on("data", (chunk: string) => (errors += chunk));

  let nextCall = 1;
  let nextChannel = 1;
  let nextListener = 1;
  const pending = new Map<number, Pending>();
  const channels = new Map<number, (message: unknown) => void>();
  const listeners = new Map<string, Map<number, (event: HostEvent<unknown>) => void>>();
  let exited = false;

  const lines = createInterface({ input: child.stdout });
  lines.on("line", (line) => {
    if (!line.trim()) return;
    const message = JSON.parse(line) as {
      id?: number;
      ok?: boolean;
      value?: unknown;
      error?: string;
      event?: string;
      payload?: unknown;
      channel?: number;
      message?: unknown;
    };
    if (message.event !== undefined) {
      for (const [id, handler] of listeners.get(message.event) ?? []) {
        handler({ event: message.event, id, payload: message.payload });
      }
    } else if (message.channel !== undefined) {
      channels.get(message.channel)?.(message.message);
    } else if (typeof message.id === "number") {
      const call = pending.get(message.id);
      pending.delete(message.id);
      if (!call) return;
      if (message.ok) call.resolve(message.value ?? null);
      else call.reject(String(message.error));
    }
  });
  child.on("exit", () => {
    exited = true;
    for (const call of pending.values()) call.reject(`morvo-dispatch exited${errors ? `: ${errors.trim()}` : ""}`);
    pending.clear();
  });

  class BridgeChannel<T> implements InternalsChannel<T> {
    readonly id = nextChannel++;
    onmessage: (message: T) => void = () => {};
    constructor() {
      channels.set(this.id, (message) => this.onmessage(message as T));
    }
    toJSON() {
      return { __channel__: this.id };
    }
  }

  const internals: ShellInternals = {
    invoke(cmd, args = {}) {
      if (exited) return Promise.reject("morvo-dispatch is not running");
      const id = nextCall++;
      return new Promise((resolvePromise, rejectPromise) => {
        pending.set(id, { resolve: resolvePromise, reject: rejectPromise });
        // JSON.stringify calls each Channel's toJSON, so channels travel as {"__channel__": id}.
        child.stdin.write(`${JSON.stringify({ id, cmd, args })}\n`);
      });
    },
    async listen(event, handler) {
      const id = nextListener++;
      if (!listeners.has(event)) listeners.set(event, new Map());
      listeners.get(event)!.set(id, handler);
      return id;
    },
    async unlisten(event, id) {
      listeners.get(event)?.delete(id);
    },
    Channel: BridgeChannel as ShellInternals["Channel"],
  };

  const holder = target as { window?: { __MORVO_INTERNALS__?: ShellInternals } };
  if (!holder.window) holder.window = target as { __MORVO_INTERNALS__?: ShellInternals };
  holder.window.__MORVO_INTERNALS__ = internals;

  return {
    internals,
    child,
    stderr: () => errors,
    close() {
      if (holder.window?.__MORVO_INTERNALS__ === internals) delete holder.window.__MORVO_INTERNALS__;
      if (exited) return Promise.resolve(child.exitCode);
      return new Promise((done) => {
        child.once("exit", (code) => done(code));
        child.stdin.end();
      });
    },
  };
}
