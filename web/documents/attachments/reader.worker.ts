// The attachment reader's worker: inflating, XML scanning and text decoding of picked files, off the page's
// thread. A file's data URL arrives in pieces, then the job that reads it. The worker says it is ready once
// loaded, so the page can tell a worker that cannot start from one that fails on a file.

import { runReadJob, type ReadJob } from "./read-job";

const scope = self as unknown as {
  postMessage(message: unknown): void;
  onmessage: ((event: MessageEvent<{ id: number; piece?: string; job?: ReadJob }>) => void) | null;
};

const pieces = new Map<number, string[]>();

scope.onmessage = async (event) => {
  const { id, piece, job } = event.data;
  if (piece !== undefined) {
    const list = pieces.get(id) ?? [];
    list.push(piece);
    pieces.set(id, list);
    return;
  }
  const dataUrl = (pieces.get(id) ?? []).join("");
  pieces.delete(id);
  try {
    scope.postMessage({ id, result: await runReadJob({ ...job!, dataUrl }) });
  } catch (error) {
    scope.postMessage({ id, error: error instanceof Error ? error.message : String(error) });
  }
};

scope.postMessage({ ready: true });
