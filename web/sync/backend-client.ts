// The page's client for the cloud backend: functions called by name ("module:function") with one argument
// object, and live answers of subscribed queries.
//
// Wire format: POST {address}/api/{query|mutation|action} with {path, args} and the bearer token, answered
// {status: "success", value} or {status: "error", errorMessage}. The error text becomes the thrown error's
// message unchanged: callers match words in it (pairing) or show it. A subscription long-polls
// POST {address}/api/poll with {path, args, known}, where known is the version of the last answer seen; the
// backend answers when the query's answer differs from it, or after a while with the same version.

export type FunctionKind = "query" | "mutation" | "action";

export interface FunctionRef<K extends FunctionKind = FunctionKind> {
  readonly kind: K;
  readonly name: string;
}

/** A reference to a backend query; only wraps the name. */
export const queryRef = (name: string): FunctionRef<"query"> => ({ kind: "query", name });
export const mutationRef = (name: string): FunctionRef<"mutation"> => ({ kind: "mutation", name });
export const actionRef = (name: string): FunctionRef<"action"> => ({ kind: "action", name });

export type FunctionArgs = Record<string, unknown>;

/** The token sent with calls: a fixed value, none, or a function asked before every request. */
export type TokenSource = string | null | (() => string | null | Promise<string | null>);

/**
 * A failure reported by the backend; the message is the backend's text unchanged. `status` is the HTTP
 * status of the answer; `answered` is true when the body was the backend's own error answer, false when
 * something else answered (a proxy's or a portal's page, a body that isn't the backend's wire format).
 */
export class BackendError extends Error {
  constructor(
    message: string,
    readonly status: number | null = null,
    readonly answered = false,
  ) {
    super(message);
    this.name = "BackendError";
  }
}

export interface CallOptions {
  /** Ends the request early; the call then rejects with the signal's reason. */
  signal?: AbortSignal;
}

export interface BackendClientOptions {
  fetch?: typeof fetch;
  /** How long the backend may hold one poll of a subscription before answering unchanged. */
  pollTimeoutMs?: number;
  /** Pause after the n-th consecutive failed poll (n from 1). */
  retryDelayMs?: (failures: number) => number;
}

interface WireAnswer {
  status?: unknown;
  value?: unknown;
  errorMessage?: unknown;
  version?: unknown;
}

interface Subscription {
  restart(): void;
  stop(): void;
}

/** Waits `ms`, or less when `signal` aborts; leaves no listener behind on the long-lived signal. */
const sleep = (ms: number, signal: AbortSignal) =>
  new Promise<void>((resolve) => {
    const done = () => {
      clearTimeout(timer);
      signal.removeEventListener("abort", done);
      resolve();
    };
    const timer = setTimeout(done, ms);
    if (signal.aborted) done();
    else signal.addEventListener("abort", done, { once: true });
  });

function nameOf(target: string | FunctionRef): string {
  return typeof target === "string" ? target : target.name;
}

function answerOf(body: WireAnswer, status: number): unknown {
  if (body.status === "success") return body.value ?? null;
  if (body.status === "error") throw new BackendError(typeof body.errorMessage === "string" ? body.errorMessage : "The backend reported an error.", status, true);
  throw new BackendError(`The backend sent an unexpected answer (HTTP ${status}).`, status);
}

export class BackendClient {
  readonly address: string;
  private readonly fetchFn: typeof fetch;
  private readonly pollTimeoutMs: number;
  private readonly retryDelayMs: (failures: number) => number;
  private tokenSource: TokenSource = null;
  private readonly subscriptions = new Set<Subscription>();
  private closed = false;
  private readonly options: BackendClientOptions;

  constructor(address: string, options: BackendClientOptions = {}) {
    this.options = options;
    this.address = address.replace(/\/+$/, "");
    this.fetchFn = options.fetch ?? ((input, init) => fetch(input, init));
    this.pollTimeoutMs = options.pollTimeoutMs ?? 25_000;
    this.retryDelayMs = options.retryDelayMs ?? ((n) => Math.min(30_000, 500 * 2 ** Math.min(n, 6)));
  }

  /** Sets the token for later calls; running subscriptions ask again with it at once. */
  setAuth(token: TokenSource): void {
    this.tokenSource = token;
    for (const subscription of this.subscriptions) subscription.restart();
  }

  clearAuth(): void {
    this.setAuth(null);
  }

  /** Another client for the same address and options, calling with the given token. */
  withToken(token: TokenSource): BackendClient {
    const other = new BackendClient(this.address, this.options);
    other.setAuth(token);
    return other;
  }

  query<T = unknown>(target: string | FunctionRef<"query">, args: FunctionArgs = {}): Promise<T> {
    return this.call<T>("query", nameOf(target), args);
  }

  mutation<T = unknown>(target: string | FunctionRef<"mutation">, args: FunctionArgs = {}): Promise<T> {
    return this.call<T>("mutation", nameOf(target), args);
  }

  action<T = unknown>(target: string | FunctionRef<"action">, args: FunctionArgs = {}, options: CallOptions = {}): Promise<T> {
    return this.call<T>("action", nameOf(target), args, options.signal);
  }

  private async token(): Promise<string | null> {
    const source = this.tokenSource;
    if (typeof source === "function") return (await source()) ?? null;
    return source;
  }

  private async headers(): Promise<Record<string, string>> {
    const headers: Record<string, string> = { "content-type": "application/json" };
    const token = await this.token();
    if (token) headers.authorization = `Bearer ${token}`;
    return headers;
  }

  private async post(path: string, body: unknown, signal?: AbortSignal): Promise<{ body: WireAnswer; status: number }> {
    const response = await this.fetchFn(`${this.address}${path}`, { method: "POST", headers: await this.headers(), body: JSON.stringify(body), signal });
    const text = await response.text();
    let parsed: unknown;
    try {
      parsed = JSON.parse(text);
    } catch {
      throw new BackendError(`The backend sent an unexpected answer (HTTP ${response.status}).`, response.status);
    }
    if (parsed === null || typeof parsed !== "object") throw new BackendError(`The backend sent an unexpected answer (HTTP ${response.status}).`, response.status);
    return { body: parsed as WireAnswer, status: response.status };
  }

  private async call<T>(kind: FunctionKind, name: string, args: FunctionArgs, signal?: AbortSignal): Promise<T> {
    const { body, status } = await this.post(`/api/${kind}`, { path: name, args }, signal);
    return answerOf(body, status) as T;
  }

  /**
   * Subscribes to a query: onValue gets its first answer and every later different one; onError gets
   * error answers and failed polls (which are retried after a pause). Answers the function that stops it.
   */
  onUpdate<T = unknown>(
    target: string | FunctionRef<"query">,
    args: FunctionArgs,
    onValue: (value: T) => void,
    onError?: (error: Error) => void,
  ): () => void {
    if (this.closed) throw new Error("This backend client is closed.");
    const name = nameOf(target);
    let known: string | null = null;
    let stopped = false;
    let current = new AbortController();
    // Ends the pause after a failed poll early; a new token must be tried at once, not after the pause.
    let pause = new AbortController();

    const subscription: Subscription = {
      restart: () => {
        current.abort();
        pause.abort();
      },
      stop: () => {
        stopped = true;
        current.abort();
        pause.abort();
        this.subscriptions.delete(subscription);
      },
    };
    this.subscriptions.add(subscription);

    const loop = async () => {
      let failures = 0;
      while (!stopped) {
        current = new AbortController();
        try {
          const { body, status } = await this.post("/api/poll", { path: name, args, known, timeoutMs: this.pollTimeoutMs }, current.signal);
          if (stopped) return;
          const version = typeof body.version === "string" ? body.version : null;
          // Without a version every poll would answer at once; count it as a failed poll and pause.
          if (version === null) throw new BackendError(`The backend sent an unexpected answer (HTTP ${status}).`);
          failures = 0;
          if (version === known) continue;
          known = version;
          let value: unknown;
          try {
            value = answerOf(body, status);
          } catch (error) {
            onError?.(error as Error);
            continue;
          }
          onValue(value as T);
        } catch (error) {
          if (stopped) return;
          if (current.signal.aborted) continue; // restarted with a new token: ask again at once
          failures += 1;
          onError?.(error instanceof Error ? error : new Error(String(error)));
          pause = new AbortController();
          await sleep(this.retryDelayMs(failures), pause.signal);
        }
      }
    };
    void loop();
    return () => subscription.stop();
  }

  /** Stops every subscription; calls still work. */
  close(): void {
    this.closed = true;
    for (const subscription of [...this.subscriptions]) subscription.stop();
  }
}

/**
 * Reads a newline-delimited JSON body (the cloud chat stream): each complete line is trimmed and parsed,
 * empty and unparsable lines are skipped, and a last line without a line break is still read. Lines may
 * arrive split across any number of network chunks, even inside a multi-byte character.
 */
export async function* readJsonLines(body: ReadableStream<Uint8Array>): AsyncGenerator<unknown> {
  const decoder = new TextDecoder();
  const reader = body.getReader();
  let buffer = "";
  let finished = false;
  const parse = (line: string): { ok: true; value: unknown } | { ok: false } => {
    const trimmed = line.trim();
    if (trimmed === "") return { ok: false };
    try {
      return { ok: true, value: JSON.parse(trimmed) };
    } catch {
      return { ok: false };
    }
  };
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) {
        finished = true;
        break;
      }
      buffer += decoder.decode(value, { stream: true });
      let newline = buffer.indexOf("\n");
      while (newline !== -1) {
        const parsed = parse(buffer.slice(0, newline));
        buffer = buffer.slice(newline + 1);
        if (parsed.ok) yield parsed.value;
        newline = buffer.indexOf("\n");
      }
    }
    buffer += decoder.decode();
    const rest = parse(buffer);
    if (rest.ok) yield rest.value;
  } finally {
    // A reader that stops early (after a "done" event) lets the rest of the body go.
    if (!finished) await reader.cancel().catch(() => undefined);
    reader.releaseLock();
  }
}
