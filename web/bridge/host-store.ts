// The page's stored keys in the host's key/value store (a SQLite file of its own in the data folder). The
// whole store is read into memory once at start; reads come from memory, and a write updates memory and
// queues a host write, sent at the end of the current task with whatever else changed meanwhile (or, while a
// write is on its way, with the next one). The host writes them in the order they came.
//
// A write the host could not make (disk full, read-only, I/O error) is kept by the host and written again
// before the next one; the page keeps its values and is told (subscribeFault) until a write gets through.

import { invoke } from "./host";
import type { KeyValueStore, StoreFault } from "@/records/storage";
import { THREAD_ORDER_KEY, THREAD_ROW_PREFIX, THREADS_KEY, ThreadRows, type RowChanges } from "@/records/thread-rows";

export interface WriteBatch {
  set: Record<string, string>;
  remove: string[];
}

export interface WriteAnswer {
  saved: boolean;
  fault?: StoreFault;
}

export type SendBatch = (batch: WriteBatch) => Promise<WriteAnswer>;

const hostWrite: SendBatch = (batch) => invoke<WriteAnswer>("plugin:store|write", { set: batch.set, remove: batch.remove });

export class HostStore implements KeyValueStore {
  private readonly values = new Map<string, string>();
  private readonly threads: ThreadRows;
  private readonly pendingSet = new Map<string, string>();
  private readonly pendingRemove = new Set<string>();
  private scheduled = false;
  private readonly writes = new Set<Promise<void>>();
  private readonly listeners = new Set<(fault: StoreFault | null) => void>();
  private fault: StoreFault | null = null;

  private closing = false;
  private urgent = false;

  constructor(stored: Record<string, string>, private readonly send: SendBatch = hostWrite) {
    if (typeof addEventListener === "function") {
      const closing = () => {
        this.closing = true;
        this.flush();
      };
      addEventListener("beforeunload", closing);
      addEventListener("pagehide", closing);
    }
    const all = new Map(Object.entries(stored));
    this.threads = ThreadRows.fromStored(all);
    for (const [key, value] of all) if (!isThreadKey(key)) this.values.set(key, value);
  }

  getItem(key: string): string | null {
    if (key === THREADS_KEY) return this.threads.text();
    return this.values.get(key) ?? null;
  }

  setItem(key: string, value: string): void {
    if (key === THREADS_KEY) return this.take(this.threads.updateText(value));
    this.values.set(key, value);
    this.pendingRemove.delete(key);
    this.pendingSet.set(key, value);
    this.schedule();
  }

  removeItem(key: string): void {
    if (key === THREADS_KEY) return this.take(this.threads.update([]));
    this.values.delete(key);
    this.pendingSet.delete(key);
    this.pendingRemove.add(key);
    this.schedule();
  }

  setValue(key: string, value: unknown): void {
    if (key === THREADS_KEY) return this.take(this.threads.update(value));
    this.setItem(key, JSON.stringify(value) ?? "null");
  }

  /** Copies an unreadable value to a key of its own, so writing the key again loses nothing. */
  keepAside(key: string): void {
    const text = this.getItem(key);
    if (text === null) return;
    const aside = `${key}:unreadable:${new Date().toISOString()}`;
    this.values.set(aside, text);
    this.pendingSet.set(aside, text);
    this.schedule();
  }

  /** For a change that code about to run may leave no later chance to send (a widget that loops holds the page). */
  sendNow(): void {
    if (!this.scheduled) return;
    this.urgent = true;
    this.flush();
  }

  subscribeFault(listener: (fault: StoreFault | null) => void): () => void {
    this.listeners.add(listener);
    if (this.fault) listener(this.fault);
    return () => this.listeners.delete(listener);
  }

  /** The last write's fault, or null once a write got through. */
  currentFault(): StoreFault | null {
    return this.fault;
  }

  /** Resolves once every change made so far has been handed to the host and answered. */
  async whenWritten(): Promise<void> {
    while (this.scheduled || this.writes.size > 0) {
      if (this.writes.size > 0) await Promise.race(this.writes);
      else await Promise.resolve();
    }
  }

  private take(changes: RowChanges): void {
    for (const [key, text] of changes.set) {
      this.pendingRemove.delete(key);
      this.pendingSet.set(key, text);
    }
    for (const key of changes.remove) {
      this.pendingSet.delete(key);
      this.pendingRemove.add(key);
    }
    this.schedule();
  }

  private schedule(): void {
    if (this.scheduled) return;
    this.scheduled = true;
    // At the end of this task: the changes of one reaction go in one transaction, and the message leaves
    // before anything the task started (a widget's document) can run.
    queueMicrotask(() => this.flush());
  }

  // One write on its way at a time: changes made meanwhile (a reply streaming into a long chat) are gathered
  // into the next one, so slow writes never pile up. A closing page gets no later chance, so from then on
  // each write leaves at once, as does one asked for with sendNow; the host writes them in the order they arrive.
  private flush(): void {
    if (!this.scheduled) return;
    if (this.writes.size > 0 && !this.closing && !this.urgent) return;
    this.scheduled = false;
    this.urgent = false;
    if (this.pendingSet.size === 0 && this.pendingRemove.size === 0) return;
    const batch: WriteBatch = { set: Object.fromEntries(this.pendingSet), remove: [...this.pendingRemove] };
    this.pendingSet.clear();
    this.pendingRemove.clear();
    const write = this.send(batch).then(
      // The host keeps a failed batch and writes it again before the next one.
      (answer) => this.report(answer.saved ? null : (answer.fault ?? { cause: "io", detail: "", folder: "", file: "" })),
      (error) => {
        // The host never had it: its keys go again with the next change, as memory holds them by then.
        for (const key of [...Object.keys(batch.set), ...batch.remove]) {
          if (this.pendingSet.has(key) || this.pendingRemove.has(key)) continue;
          const text = this.current(key);
          if (text === null) this.pendingRemove.add(key);
          else this.pendingSet.set(key, text);
        }
        this.report({ cause: "io", detail: String(error), folder: "", file: "" });
      },
    );
    this.writes.add(write);
    void write.finally(() => {
      this.writes.delete(write);
      this.flush();
    });
  }

  /** What memory holds for a key of the host's store, threads' rows included. */
  private current(key: string): string | null {
    return isThreadKey(key) ? this.threads.row(key) : (this.values.get(key) ?? null);
  }

  private report(fault: StoreFault | null): void {
    if (fault === null && this.fault === null) return;
    this.fault = fault;
    for (const listener of [...this.listeners]) listener(fault);
  }
}

function isThreadKey(key: string): boolean {
  return key === THREADS_KEY || key === THREAD_ORDER_KEY || key.startsWith(THREAD_ROW_PREFIX);
}
