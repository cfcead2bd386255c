// The download control of one catalogue model: a button while its files are missing, a progress row
// with cancel while they arrive, " Checking" while the host verifies, and "Try again" after a failure.
import { Check, Download, LoaderCircle, X } from "lucide-react";
import { Button } from "@/kit/button";
import { catalogEntry } from "./catalog";
import { formatGigabytes, type DownloadEntry } from "./download";
import { useModelPresent } from "./use-model-present";

/** What the control reads of the controller and calls on it. */
export interface ModelDownloadController {
  downloads: Readonly<Record<string, DownloadEntry>>;
  modelsVersion: number;
  startModelDownload(id: string): Promise<void>;
  cancelDownload(id: string): Promise<void>;
}

/** The whole percent of received of total, at most 100; 0 while the total is unknown (0). */
export function downloadPercent(received: number, total: number): number {
  if (total <= 0) return 0;
  return Math.min(100, Math.floor((received / total) * 100));
}

export function ModelDownloadControl({ vuri, modelId }: { vuri: ModelDownloadController; modelId: string }) {
  const present = useModelPresent(vuri, modelId);
  const d = vuri.downloads[modelId];
  const entry = catalogEntry(modelId);
  const displayName = entry?.displayName ?? modelId;
  const totalBytes = entry?.totalBytes ?? 0;

  if (present === true && !d) {
    return (
      <p data-slot="model-downloaded" className="flex items-center gap-1 text-xs text-muted-foreground">
        <Check className="size-3.5" aria-hidden />
        {" Downloaded · "}
        {formatGigabytes(totalBytes)}
      </p>
    );
  }

  if (d && !d.error) {
    const percent = downloadPercent(d.received, d.total);
    return (
      <div data-slot="model-download-progress" className="flex items-center gap-3">
        <div
          role="progressbar"
          aria-label={`Downloading ${displayName}`}
          aria-valuemin={0}
          aria-valuemax={100}
          aria-valuenow={percent}
          className="h-1.5 flex-1 overflow-hidden rounded-full bg-muted"
        >
          <div className="h-full bg-primary transition-[width]" style={{ width: `${percent}%` }} />
        </div>
        <span className="flex items-center gap-1 text-xs text-muted-foreground tabular-nums">
          {d.received >= d.total ? (
            <>
              <LoaderCircle className="size-3 animate-spin" aria-hidden />
              {" Checking"}
            </>
          ) : (
            `${formatGigabytes(d.received)} of ${formatGigabytes(d.total)}`
          )}
        </span>
        <Button variant="ghost" size="icon-xs" aria-label="Cancel download" onClick={() => void vuri.cancelDownload(modelId)}>
          <X aria-hidden />
        </Button>
      </div>
    );
  }

  const failed = Boolean(d?.error);
  return (
    <div data-slot="model-download" className="flex flex-wrap items-center gap-2">
      <Button
        size="sm"
        variant={failed ? "outline" : "default"}
        disabled={present === null}
        onClick={() => void vuri.startModelDownload(modelId)}
      >
        <Download aria-hidden />
        {failed ? "Try again" : `Download · ${formatGigabytes(totalBytes)}`}
      </Button>
      {failed ? <span className="text-xs text-destructive">{d?.error}</span> : null}
    </div>
  );
}
