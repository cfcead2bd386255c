// The write of one streamed flush into the host's store of the page's stored keys, beside a bare loop doing
// the same work. Ours: the page's store (shell/host-store.ts) takes the threads after one more streamed
// chunk, works out the one row that changed and hands it to the host's store commands in morvo-dispatch (the
// host without a window, over its JSON lines, as the window's bridge carries them), which write it in one
// transaction on SQLite (WAL, full sync). Bare: better-sqlite3 in this process with the same pragmas,
// JSON.stringify of the changed thread and one upsert in one transaction. At 1,000 and 10,000 stored
// messages, all in one thread and across chats of 100. Prints the median milliseconds per flush of each side
// and the ratio (ours / bare). Nothing fails here.
//
//   bench/store-write

import Database from "better-sqlite3";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { saveStored } from "@/records/storage";
import type { HostStore } from "@/bridge/host-store";
import { openHostStore } from "@/bridge/store-opening";
import { installDispatchBridge } from "@/bridge/testing/dispatch-bridge";
import { loadAverage } from "./load-average.mjs";

const SMOKE = !!process.env.MORVO_BENCH_SMOKE;
const FLUSHES = SMOKE ? 3 : 21;
const SIZES = SMOKE ? [1_000] : [1_000, 10_000];
const CHUNK = "a few more words of the reply ";

interface Message {
  id: string;
  role: string;
  text: string;
  createdAt: number;
}
interface Thread {
  id: string;
  title: string;
  updatedAt: number;
  messages: Message[];
}

function chats(messages: number, perChat: number): Thread[] {
  return Array.from({ length: Math.ceil(messages / perChat) }, (_, c) => ({
    id: `thr_${c}`,
    title: `Chat ${c}`,
    updatedAt: c,
    messages: Array.from({ length: Math.min(perChat, messages - c * perChat) }, (_, m) => ({
      id: `msg_${c}_${m}`,
      role: m % 2 ? "assistant" : "user",
      text: `Message ${m}: ${"an ordinary sentence of a chat. ".repeat(70)}`,
      createdAt: m,
    })),
  }));
}

/** The threads after one more chunk of the reply at the end of the first chat, changed by identity as the controller does. */
function streamed(threads: Thread[]): Thread[] {
  const [first, ...rest] = threads;
  const last = first.messages.at(-1)!;
  return [{ ...first, messages: [...first.messages.slice(0, -1), { ...last, text: last.text + CHUNK }] }, ...rest];
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function ours(messages: number, perChat: number): Promise<number> {
  const data = mkdtempSync(join(tmpdir(), "morvo-store-bench-"));
  const scope = globalThis as { window?: unknown };
  const bridge = installDispatchBridge(scope, { env: { XDG_DATA_HOME: data } });
  try {
    const opening = await openHostStore({ local: undefined });
    if (!("store" in opening)) throw new Error(`the store did not open: ${JSON.stringify(opening.fault)}`);
    const store: HostStore = opening.store;
    let threads = chats(messages, perChat);
    saveStored("threads", threads, store);
    await store.whenWritten();
    const times: number[] = [];
    for (let i = 0; i < FLUSHES; i++) {
      threads = streamed(threads);
      const start = performance.now();
      saveStored("threads", threads, store);
      await store.whenWritten();
      times.push(performance.now() - start);
      if (store.currentFault()) throw new Error(`a write failed: ${JSON.stringify(store.currentFault())}`);
    }
    return median(times);
  } finally {
    await bridge.close();
    delete scope.window;
    rmSync(data, { recursive: true, force: true });
  }
}

function bare(messages: number, perChat: number): number {
  const dir = mkdtempSync(join(tmpdir(), "morvo-store-bare-"));
  const db = new Database(join(dir, "bare.db"));
  db.pragma("journal_mode = WAL");
  db.pragma("synchronous = FULL");
  db.exec("CREATE TABLE entries (key TEXT PRIMARY KEY, value TEXT NOT NULL)");
  const put = db.prepare("INSERT INTO entries (key, value) VALUES (?, ?) ON CONFLICT (key) DO UPDATE SET value = excluded.value");
  let threads = chats(messages, perChat);
  db.transaction(() => {
    for (const thread of threads) put.run(`vuri:thread:${thread.id}`, JSON.stringify(thread));
  })();
  const times: number[] = [];
  for (let i = 0; i < FLUSHES; i++) {
    threads = streamed(threads);
    const start = performance.now();
    // It knows which thread changed without looking; ours finds out by identity.
    const changed = threads[0];
    db.transaction(() => put.run(`vuri:thread:${changed.id}`, JSON.stringify(changed)))();
    times.push(performance.now() - start);
  }
  db.close();
  rmSync(dir, { recursive: true, force: true });
  return median(times);
}

for (const messages of SIZES) {
  for (const [label, perChat] of [["in one chat", messages], ["across chats of 100", 100]] as const) {
    const oursMs = await ours(messages, perChat);
    const bareMs = bare(messages, perChat);
    console.log(
      `flush at ${messages.toLocaleString("en")} stored messages ${label}: ours ${oursMs.toFixed(2)} ms, bare ${bareMs.toFixed(2)} ms, ratio ${(oursMs / bareMs).toFixed(2)} x (${loadAverage()})`,
    );
  }
}
