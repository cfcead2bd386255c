// Hands picked files to the attachment reader's worker, so that inflating and scanning a large document
// never holds the page's thread. Only when no worker can start at all does the same work run on the page,
// in slices short enough for input and painting to come between them.

import { slicePacer } from "./pace";
import { runReadJob, type ReadJob, type ReadResult } from "./read-job";

interface Waiting {
  job: ReadJob;
  resolve(result: ReadResult): void;
  reject(error: unknown): void;
}

interface Reader {
  worker: Worker;
  ready: boolean;
  waiting: Map<number, Waiting>;
  idle: ReturnType<typeof setTimeout> | null;
}

/** A worker left without work ends after this long, giving back what the last document cost it. */
const IDLE_MS = 30_000;
/**
 * Characters of a data URL per message: copying a 13 MB string into the worker in one message holds the
 * page for as long as the copy takes, so it goes over in pieces with the thread free between them.
 */
const PIECE_CHARS = 1 << 20;

let reader: Reader | null = null;
let noWorker = typeof Worker === "undefined";
let nextId = 1;

function onPage(job: ReadJob): Promise<ReadResult> {
  return runReadJob(job, slicePacer());
}

function end(state: Reader): void {
  if (reader === state) reader = null;
  if (state.idle !== null) clearTimeout(state.idle);
  state.worker.terminate();
}

function start(): Reader {
  const worker = new Worker(new URL("./reader.worker.ts", import.meta.url), { type: "module", name: "attachment-reader" });
  const state: Reader = { worker, ready: false, waiting: new Map(), idle: null };
  worker.onmessage = (event: MessageEvent<{ ready?: true; id?: number; result?: ReadResult; error?: string }>) => {
    const data = event.data;
    if (data.ready) {
      state.ready = true;
      return;
    }
    const waiting = state.waiting.get(data.id!);
    if (!waiting) return;
    state.waiting.delete(data.id!);
    if (data.error !== undefined) waiting.reject(new Error(data.error));
    else waiting.resolve(data.result!);
    if (state.waiting.size === 0) state.idle = setTimeout(() => end(state), IDLE_MS);
  };
  worker.onerror = (event) => {
    event.preventDefault();
    const waiting = [...state.waiting.values()];
    state.waiting.clear();
    end(state);
    if (!state.ready) {
      // The worker never loaded: this page cannot run one, so its files are read here from now on.
      noWorker = true;
      for (const w of waiting) onPage(w.job).then(w.resolve, w.reject);
    } else {
      for (const w of waiting) w.reject(new Error("the attachment reader stopped"));
    }
  };
  return state;
}

export function readAttachment(job: ReadJob): Promise<ReadResult> {
  if (!noWorker && reader === null) {
    try {
      reader = start();
    } catch {
      noWorker = true;
    }
  }
  const state = reader;
  if (noWorker || state === null) return onPage(job);
  if (state.idle !== null) {
    clearTimeout(state.idle);
    state.idle = null;
  }
  const id = nextId++;
  const result = new Promise<ReadResult>((resolve, reject) => state.waiting.set(id, { job, resolve, reject }));
  void post(state, id, job);
  return result;
}

async function post(state: Reader, id: number, job: ReadJob): Promise<void> {
  const url = job.dataUrl;
  const pacer = slicePacer();
  for (let at = 0; at < url.length; at += PIECE_CHARS) {
    // A worker that stopped meanwhile has answered every waiting read already.
    if (!state.waiting.has(id)) return;
    state.worker.postMessage({ id, piece: url.slice(at, at + PIECE_CHARS) });
    if (pacer.due(true)) await pacer.pause();
  }
  if (state.waiting.has(id)) state.worker.postMessage({ id, job: { ...job, dataUrl: "" } });
}
