// The page's stored keys: whole JSON values under "vuri:" keys. Inside the desktop shell they live in the
// host's key/value store, read into memory before anything else starts (see bridge/host-store.ts); in a
// plain browser they live in local storage. Either way a read comes from memory and a write replaces the
// value whole or leaves it as it was.

export const STORAGE_PREFIX = "vuri:";

/** Where a write of the host's store failed, and why ("full", "read-only", "damaged", "io", ...). */
export interface StoreFault {
  cause: string;
  detail: string;
  folder: string;
  file: string;
}

/**
 * The part of the Web Storage interface these functions use, so tests can hand in their own store. The host's
 * store also takes values as they are (it writes only the threads that changed), keeps an unreadable value
 * aside before anything can write over it, and tells of writes that failed after the fact.
 */
export type KeyValueStore = Pick<Storage, "getItem" | "setItem"> & {
  setValue?(key: string, value: unknown): void;
  keepAside?(key: string): void;
  subscribeFault?(listener: (fault: StoreFault | null) => void): () => void;
  /** Hands what changed to the host at once, even while an earlier write is on its way. */
  sendNow?(): void;
};

let installed: KeyValueStore | undefined;

/** Makes `store` the page's storage; the entry does this once, before any module reads a stored key. */
export function installPageStore(store: KeyValueStore | undefined): void {
  installed = store;
}

export function pageStorage(): KeyValueStore | undefined {
  if (installed) return installed;
  try {
    return typeof localStorage === "undefined" ? undefined : localStorage;
  } catch {
    // A page whose storage is blocked throws on the first touch of `localStorage`.
    return undefined;
  }
}

/**
 * The stored value, or `fallback` when it is missing or cannot be read as JSON. An unreadable value is kept
 * aside first where the store can, so no later write of the fallback loses it.
 */
export function loadStored<T>(name: string, fallback: T, store: KeyValueStore | undefined = pageStorage()): T {
  if (!store) return fallback;
  let raw: string | null;
  try {
    raw = store.getItem(STORAGE_PREFIX + name);
  } catch {
    return fallback;
  }
  if (raw === null) return fallback;
  try {
    return JSON.parse(raw) as T;
  } catch {
    store.keepAside?.(STORAGE_PREFIX + name);
    return fallback;
  }
}

/** Whether a value is stored under `name` that cannot be read as JSON. */
export function isUnreadable(name: string, store: KeyValueStore | undefined = pageStorage()): boolean {
  try {
    const raw = store?.getItem(STORAGE_PREFIX + name) ?? null;
    if (raw === null) return false;
    JSON.parse(raw);
    return false;
  } catch {
    return true;
  }
}

/** Writes the value whole; answers false when it could not be written, the old value then stays as it was. */
export function saveStored(name: string, value: unknown, store: KeyValueStore | undefined = pageStorage()): boolean {
  if (!store) return false;
  if (store.setValue) {
    try {
      store.setValue(STORAGE_PREFIX + name, value);
      return true;
    } catch {
      return false;
    }
  }
  let text: string;
  try {
    text = JSON.stringify(value) ?? "null";
  } catch {
    return false;
  }
  try {
    store.setItem(STORAGE_PREFIX + name, text);
    return true;
  } catch {
    return false;
  }
}

/** A plain in-memory store with an optional size limit, for tests and pages without local storage. */
export class MemoryStore implements KeyValueStore {
  readonly values = new Map<string, string>();
  constructor(public quotaChars = Infinity) {}
  getItem(key: string): string | null {
    return this.values.get(key) ?? null;
  }
  setItem(key: string, value: string): void {
    let used = 0;
    for (const [k, v] of this.values) if (k !== key) used += k.length + v.length;
    if (used + key.length + value.length > this.quotaChars) {
      throw new DOMException("The quota has been exceeded.", "QuotaExceededError");
    }
    this.values.set(key, value);
  }
}
