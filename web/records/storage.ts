// The controller's collections live as whole JSON values under "vuri:" keys of the web view's local
// storage. Each value is one setItem call, which either replaces the old value or leaves it untouched, so
// a write that fails (a full store) never leaves half a collection behind; the caller is told it failed.

export const STORAGE_PREFIX = "vuri:";

/** The part of the Web Storage interface these functions use, so tests can hand in their own store. */
export type KeyValueStore = Pick<Storage, "getItem" | "setItem">;

export function pageStorage(): KeyValueStore | undefined {
  try {
    return typeof localStorage === "undefined" ? undefined : localStorage;
  } catch {
    // A page whose storage is blocked throws on the first touch of `localStorage`.
    return undefined;
  }
}

/** The stored value, or `fallback` when it is missing or cannot be read as JSON. */
export function loadStored<T>(name: string, fallback: T, store: KeyValueStore | undefined = pageStorage()): T {
  if (!store) return fallback;
  try {
    const raw = store.getItem(STORAGE_PREFIX + name);
    if (raw === null) return fallback;
    return JSON.parse(raw) as T;
  } catch {
    return fallback;
  }
}

/** Writes the value whole; answers false when it could not be written, the old value then stays as it was. */
export function saveStored(name: string, value: unknown, store: KeyValueStore | undefined = pageStorage()): boolean {
  if (!store) return false;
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
