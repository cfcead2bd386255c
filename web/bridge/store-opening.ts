// Opening the host's store at start, before the authentication client and the controller are made. The
// first start with it copies the values of the web view's local storage into it: in one transaction,
// checked by the host against the count and a digest per key, and only then marked copied in both places.
// The old values stay where they were. A store that is missing while local storage says it was copied is
// a fault, never a reason to copy the older values again.

import { sha256 } from "@noble/hashes/sha2.js";
import { invoke } from "./host";
import { HostStore, type SendBatch } from "./host-store";
import type { StoreFault } from "@/records/storage";
import { THREADS_KEY, ThreadRows } from "@/records/thread-rows";

/** Set in local storage once its values are in the host's store. */
export const MIGRATED_KEY = "vuri:storeMigrated";
/** Local-storage keys that stay there: the theme is read before the first paint. */
export const KEPT_IN_LOCAL_STORAGE = new Set(["theme", MIGRATED_KEY]);

interface LoadAnswer {
  state: "ready" | "missing" | "unmarked" | "fault";
  values?: Record<string, string>;
  migratedAt?: string;
  fault?: StoreFault;
  folder?: string;
  file?: string;
}

/** Why the store could not be opened: a fault of the host's ("open"), a failed copy ("migrate"), or a lost store ("missing"). */
export interface StartFault extends StoreFault {
  stage: "open" | "migrate" | "missing";
}

export type StoreOpening = { store: HostStore } | { fault: StartFault };

export interface OpeningDeps {
  call: <T>(cmd: string, args?: Record<string, unknown>) => Promise<T>;
  local: Pick<Storage, "getItem" | "setItem" | "key" | "length"> | undefined;
  send?: SendBatch;
}

function browserLocalStorage(): OpeningDeps["local"] {
  try {
    return typeof localStorage === "undefined" ? undefined : localStorage;
  } catch {
    return undefined;
  }
}

const hex = (bytes: Uint8Array) => Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");

async function digest(text: string): Promise<string> {
  const bytes = new TextEncoder().encode(text);
  const subtle = globalThis.crypto?.subtle;
  if (subtle) {
    try {
      return hex(new Uint8Array(await subtle.digest("SHA-256", bytes)));
    } catch {
      // A page without the subtle interface digests in script.
    }
  }
  return hex(sha256(bytes));
}

/** The local-storage values as the host will hold them: the same keys and texts, threads one row each. */
export function rowsOfLocalStorage(local: NonNullable<OpeningDeps["local"]>): Map<string, string> {
  const rows = new Map<string, string>();
  for (let i = 0; i < local.length; i++) {
    const key = local.key(i);
    if (key === null || KEPT_IN_LOCAL_STORAGE.has(key)) continue;
    const text = local.getItem(key);
    if (text === null) continue;
    if (key !== THREADS_KEY) {
      rows.set(key, text);
      continue;
    }
    const threads = new ThreadRows();
    const changes = threads.updateText(text);
    // The rows must give back the very text that was read; anything else is kept as that text.
    if (threads.text() === text) for (const [row, value] of changes.set) rows.set(row, value);
    else rows.set(key, text);
  }
  return rows;
}

const faultOf = (stage: StartFault["stage"], fault: Partial<StoreFault> | undefined, answer: LoadAnswer): StartFault => ({
  stage,
  cause: fault?.cause ?? "io",
  detail: fault?.detail ?? "",
  folder: fault?.folder ?? answer.folder ?? "",
  file: fault?.file ?? answer.file ?? "",
});

/** Reads the host's store into memory, copying local storage into it at the first start. */
export async function openHostStore(deps: Partial<OpeningDeps> = {}): Promise<StoreOpening> {
  const call = deps.call ?? invoke;
  const local = "local" in deps ? deps.local : browserLocalStorage();
  const loaded = await call<LoadAnswer>("plugin:store|load");
  if (loaded.state === "fault") return { fault: faultOf("open", loaded.fault, loaded) };
  if (loaded.state === "ready") {
    // A copy marked in the store but not in local storage (local storage was full): mark it now.
    if (local && local.getItem(MIGRATED_KEY) === null && loaded.migratedAt) {
      try {
        local.setItem(MIGRATED_KEY, loaded.migratedAt);
      } catch {
        // The store's own mark is the one that counts.
      }
    }
    return { store: new HostStore(loaded.values ?? {}, deps.send) };
  }
  if (local?.getItem(MIGRATED_KEY)) return { fault: faultOf("missing", { cause: "missing" }, loaded) };

  const rows = local ? rowsOfLocalStorage(local) : new Map<string, string>();
  const values = Object.fromEntries(rows);
  const digests: Record<string, string> = {};
  for (const [key, text] of rows) digests[key] = await digest(text);
  const copied = await call<{ migrated: boolean; fault?: StoreFault }>("plugin:store|migrate", { values, digests });
  if (!copied.migrated) return { fault: faultOf("migrate", copied.fault, loaded) };
  try {
    local?.setItem(MIGRATED_KEY, new Date().toISOString());
  } catch {
    // Local storage full: the store's mark says it all the same.
  }
  return { store: new HostStore(values, deps.send) };
}

/** The user's word: the damaged or lost store is moved aside (kept, never deleted) and an empty one begins. */
export async function startEmptyStore(deps: Partial<OpeningDeps> = {}): Promise<StoreOpening & { movedTo?: string }> {
  const call = deps.call ?? invoke;
  const answer = await call<LoadAnswer & { movedTo?: string }>("plugin:store|start_empty");
  if (answer.state !== "ready") return { fault: faultOf("open", answer.fault, answer) };
  const local = "local" in deps ? deps.local : browserLocalStorage();
  try {
    local?.setItem(MIGRATED_KEY, new Date().toISOString());
  } catch {
    // As above.
  }
  return { store: new HostStore(answer.values ?? {}, deps.send), movedTo: answer.movedTo };
}
