// The threads as rows of the host's store: one value per thread (a year of chats as one value would be
// rewritten whole at every streamed flush, and would pass the bounds a single value may have), plus the
// order of the rows. Put back together they are exactly the JSON text of the threads list, member order
// included. A thread's text is made again only when the thread itself changed (collections change by
// identity), and within it only the messages that changed.

export const THREADS_KEY = "vuri:threads";
export const THREAD_ORDER_KEY = "vuri:threadOrder";
export const THREAD_ROW_PREFIX = "vuri:thread:";

export interface RowChanges {
  set: Map<string, string>;
  remove: Set<string>;
}

const messageTexts = new WeakMap<object, string>();
const threadTexts = new WeakMap<object, string>();

function valueText(value: unknown, cache: WeakMap<object, string>): string {
  if (typeof value !== "object" || value === null) return JSON.stringify(value) ?? "null";
  let text = cache.get(value);
  if (text === undefined) {
    text = JSON.stringify(value) ?? "null";
    cache.set(value, text);
  }
  return text;
}

/**
 * JSON.stringify(thread), with the texts of messages kept from earlier calls: the members before and after
 * "messages" are written by JSON.stringify itself, so the order and the skipped members are its own.
 */
export function threadText(thread: unknown): string {
  if (typeof thread !== "object" || thread === null || Array.isArray(thread)) return JSON.stringify(thread) ?? "null";
  const cached = threadTexts.get(thread);
  if (cached !== undefined) return cached;
  const record = thread as Record<string, unknown>;
  const messages = record.messages;
  let text: string;
  if (!Array.isArray(messages) || typeof (thread as { toJSON?: unknown }).toJSON === "function") {
    text = JSON.stringify(thread);
  } else {
    const before: Record<string, unknown> = {};
    const after: Record<string, unknown> = {};
    let seen = false;
    for (const key of Object.keys(record)) {
      if (key === "messages") seen = true;
      else (seen ? after : before)[key] = record[key];
    }
    const head = JSON.stringify(before).slice(0, -1);
    const tail = JSON.stringify(after).slice(1);
    const list = "[" + messages.map((message) => valueText(message, messageTexts)).join(",") + "]";
    text = head + (head.length > 1 ? "," : "") + '"messages":' + list + (tail.length > 1 ? "," : "") + tail;
  }
  threadTexts.set(thread, text);
  return text;
}

/** The threads as the host keeps them: row texts by name and their order; or one text that is not a list. */
export class ThreadRows {
  private order: string[] = [];
  private readonly rows = new Map<string, string>();
  private raw: string | null = null;
  private present = false;
  private joined: string | null = null;
  private hasOrderRow = false;

  /** From the host's values: the rows and their order, or the value as it was when it was not a list. */
  static fromStored(values: ReadonlyMap<string, string>): ThreadRows {
    const threads = new ThreadRows();
    const order = values.get(THREAD_ORDER_KEY);
    if (order !== undefined) {
      threads.present = true;
      threads.hasOrderRow = true;
      let names: unknown = [];
      try {
        names = JSON.parse(order);
      } catch {
        names = [];
      }
      for (const name of Array.isArray(names) ? names : []) {
        const text = typeof name === "string" ? values.get(THREAD_ROW_PREFIX + name) : undefined;
        // A row the order names but the store lacks can't be read back; the others still can.
        if (text === undefined) continue;
        threads.order.push(name);
        threads.rows.set(name, text);
      }
    } else if (values.has(THREADS_KEY)) {
      threads.present = true;
      threads.raw = values.get(THREADS_KEY)!;
    }
    return threads;
  }

  private setRaw(text: string): RowChanges {
    const changes: RowChanges = { set: new Map([[THREADS_KEY, text]]), remove: new Set([THREAD_ORDER_KEY]) };
    for (const name of this.rows.keys()) changes.remove.add(THREAD_ROW_PREFIX + name);
    this.present = true;
    this.joined = null;
    this.raw = text;
    this.rows.clear();
    this.order = [];
    this.hasOrderRow = false;
    return changes;
  }

  /** The text of one of the host's keys for the threads, or null when it holds none. */
  row(key: string): string | null {
    if (key === THREADS_KEY) return this.raw;
    if (key === THREAD_ORDER_KEY) return this.raw === null && this.present ? JSON.stringify(this.order) : null;
    return key.startsWith(THREAD_ROW_PREFIX) ? (this.rows.get(key.slice(THREAD_ROW_PREFIX.length)) ?? null) : null;
  }

  /** The JSON text of the threads list, or null when none is stored. */
  text(): string | null {
    if (!this.present) return null;
    if (this.raw !== null) return this.raw;
    this.joined ??= "[" + this.order.map((name) => this.rows.get(name)).join(",") + "]";
    return this.joined;
  }

  /** Takes the threads list as a JSON text; a text that is not a list is kept as it is. */
  updateText(text: string): RowChanges {
    let parsed: unknown;
    try {
      parsed = JSON.parse(text);
    } catch {
      return this.setRaw(text);
    }
    return Array.isArray(parsed) ? this.update(parsed) : this.setRaw(text);
  }

  /** Takes a new threads value; answers the keys to write and to remove so the host holds it. */
  update(value: unknown): RowChanges {
    if (!Array.isArray(value)) return this.setRaw(JSON.stringify(value) ?? "null");
    const changes: RowChanges = { set: new Map(), remove: new Set() };
    this.present = true;
    this.joined = null;
    if (this.raw !== null) changes.remove.add(THREADS_KEY);
    this.raw = null;
    const names: string[] = [];
    const seen = new Set<string>();
    value.forEach((thread, index) => {
      const id = (thread as { id?: unknown } | null)?.id;
      let name = typeof id === "string" && id !== "" && !seen.has(id) ? id : `#${index}`;
      for (let n = 2; seen.has(name); n++) name = `#${index}.${n}`;
      seen.add(name);
      names.push(name);
      const text = threadText(thread);
      if (this.rows.get(name) !== text) {
        this.rows.set(name, text);
        changes.set.set(THREAD_ROW_PREFIX + name, text);
      }
    });
    for (const name of [...this.rows.keys()]) {
      if (seen.has(name)) continue;
      this.rows.delete(name);
      changes.remove.add(THREAD_ROW_PREFIX + name);
    }
    if (names.length !== this.order.length || names.some((name, i) => name !== this.order[i]) || !this.hasOrderRow) {
      changes.set.set(THREAD_ORDER_KEY, JSON.stringify(names));
      this.hasOrderRow = true;
    }
    this.order = names;
    return changes;
  }
}
