// Downloads of on-device model files through the host: the missing files of one catalogue model, one after
// another in catalogue order, with the host's per-file progress events turned into one running total.
import { invoke, listen } from "@/bridge/host";
import { catalogEntry, modelDownloadUrl, modelTotalBytes } from "./catalog";
import { modelDir } from "./model-files";

/** Bytes of one whole model: what is on disk so far and what it will be. */
export interface DownloadProgress {
  received: number;
  total: number;
}

/** A model's download as the controller keeps it: the progress, and why the last try failed when it did. */
export interface DownloadEntry extends DownloadProgress {
  error?: string;
}

/** The host's event payload: bytes of one file now in its partial file. */
interface FileProgress {
  id: string;
  filename: string;
  received: number;
}

export const DOWNLOAD_PROGRESS_EVENT = "model-download-progress";

// Models whose download the user cancelled. The host forgets a cancel that arrives while a file's digest
// is computed or between two files, so the page keeps it and stops before the next file.
const cancelRequested = new Set<string>();

/**
 * Fetches every file of the model that is not in place yet. Rejects, like the host commands, with a plain
 * string: the text of the first step that failed ("cancelled" after `cancelModelDownload`).
 */
export async function downloadModel(modelId: string, onProgress: (progress: DownloadProgress) => void): Promise<void> {
  const entry = catalogEntry(modelId);
  if (!entry) throw `Unknown model ${modelId}`;
  cancelRequested.delete(modelId);
  const dir = await modelDir(modelId);
  const total = modelTotalBytes(entry);
  const files = entry.files.map(({ filename, bytes }) => ({ filename, bytes }));
  const present = await invoke<boolean[]>("model_files_present", { dir, files });

  let done = entry.files.reduce((sum, file, i) => (present[i] ? sum + file.bytes : sum), 0);
  onProgress({ received: done, total });

  const stopListening = await listen<FileProgress>(DOWNLOAD_PROGRESS_EVENT, ({ payload }) => {
    if (payload.id === modelId) onProgress({ received: done + payload.received, total });
  });
  try {
    for (const [i, file] of entry.files.entries()) {
      if (present[i]) continue;
      if (cancelRequested.has(modelId)) throw "cancelled";
      const url = modelDownloadUrl(modelId, file.role);
      if (!url) throw `No download source for ${file.filename}`;
      await invoke<null>("model_download_file", {
        id: modelId,
        url,
        dir,
        filename: file.filename,
        bytes: file.bytes,
        sha256: file.sha256,
      });
      done += file.bytes;
      onProgress({ received: done, total });
    }
  } finally {
    stopListening();
    cancelRequested.delete(modelId);
  }
}

/** Asks the host to stop the model's running download; it then fails with "cancelled". */
export async function cancelModelDownload(modelId: string): Promise<void> {
  cancelRequested.add(modelId);
  await invoke<null>("model_download_cancel", { id: modelId });
}

/** Decimal gigabytes with one digit after the point: 7908810144 bytes are "7.9 GB". */
export function formatGigabytes(bytes: number): string {
  return `${(bytes / 1_000_000_000).toFixed(1)} GB`;
}
