// The page's only way to the native host. Inside the desktop shell the host injects, into the top frame
// only, an internals object on `window.__MORVO_INTERNALS__`; everything here is built on it. Outside the
// shell (a plain browser, the dev server) the object is absent and `isDesktopShell()` is false.
//
// The internals object (written by the host's injected script, which also holds the per-launch token):
//   invoke(cmd, args)            → Promise resolving with the JSON value, rejecting with a plain string
//   listen(event, handler)       → Promise<number>   (handler receives {event, id, payload})
//   unlisten(event, id)          → Promise<void>
//   Channel                      class; an instance serialises itself (toJSON) as {"__channel__": id} when
//                                passed inside args, and its `onmessage` receives each message in order.

export interface HostEvent<T> {
  event: string;
  id: number;
  payload: T;
}

export interface InternalsChannel<T> {
  readonly id: number;
  onmessage: (message: T) => void;
  toJSON(): { __channel__: number };
}

export interface ShellInternals {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (event: HostEvent<unknown>) => void): Promise<number>;
  unlisten(event: string, id: number): Promise<void>;
  Channel: new <T>() => InternalsChannel<T>;
}

declare global {
  interface Window {
    __MORVO_INTERNALS__?: ShellInternals;
  }
}

function internals(): ShellInternals {
  const found = typeof window === "undefined" ? undefined : window.__MORVO_INTERNALS__;
  if (!found) throw "not running inside the desktop shell";
  return found;
}

export function isDesktopShell(): boolean {
  return typeof window !== "undefined" && window.__MORVO_INTERNALS__ !== undefined;
}

/** Calls an own command ("open_url") or a plugin command ("plugin:sql|execute"). Rejects with a string. */
export async function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return (await internals().invoke(cmd, args)) as T;
}

export type UnlistenFn = () => void;

/** Listens to a broadcast event; the returned function stops listening. */
export async function listen<T>(event: string, handler: (event: HostEvent<T>) => void): Promise<UnlistenFn> {
  const shell = internals();
  const id = await shell.listen(event, handler as (event: HostEvent<unknown>) => void);
  return () => {
    void shell.unlisten(event, id);
  };
}

/** A per-call stream of messages from the host, passed as a command argument. */
export class Channel<T> {
  private readonly inner: InternalsChannel<T>;
  constructor(onmessage?: (message: T) => void) {
    this.inner = new (internals().Channel)<T>();
    if (onmessage) this.inner.onmessage = onmessage;
  }
  get id(): number {
    return this.inner.id;
  }
  set onmessage(handler: (message: T) => void) {
    this.inner.onmessage = handler;
  }
  toJSON(): { __channel__: number } {
    return this.inner.toJSON();
  }
}
