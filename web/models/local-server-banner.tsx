// The state of the on-device chat server above the chat: nothing while it runs (or is not known yet),
// the one-time download while its model is missing, a loader while it starts, a new download when its
// model's file is damaged, and a warning otherwise.
import { Download, LoaderCircle, TriangleAlert } from "lucide-react";
import { Alert, AlertDescription } from "@/kit/alert";
import { Button } from "@/kit/button";
import { catalogEntry } from "./catalog";
import { formatGigabytes } from "./download";
import { DAMAGED_MODEL_TEXT, type ServerState } from "./local-servers";
import { ModelDownloadControl, type ModelDownloadController } from "./model-download-control";
import { deviceWord } from "@/kit/platform-words";

/** What the banner reads of the controller and calls on it, beyond the download control's part. */
export interface LocalServerController extends ModelDownloadController {
  server: ServerState;
  serverMsg: string | null;
  localChatModel: string;
  checkServer(start: boolean): Promise<void>;
  downloadModelAgain(id: string): Promise<void>;
}

export const SERVER_NOT_RUNNING = "The on-device model isn't running.";

export function LocalServerBanner({ vuri }: { vuri: LocalServerController }) {
  switch (vuri.server) {
    case "up":
    case "unknown":
      return null;
    case "missing": {
      const entry = catalogEntry(vuri.localChatModel);
      const name = entry?.displayName ?? vuri.localChatModel;
      return (
        <Alert data-slot="local-server-banner" data-state="missing">
          <Download aria-hidden />
          <AlertDescription className="flex flex-col gap-2">
            <span>
              {`Chat on this ${deviceWord()} needs ${name}, a one-time ${formatGigabytes(entry?.totalBytes ?? 0)} download. After that it works without a connection.`}
            </span>
            <ModelDownloadControl vuri={vuri} modelId={vuri.localChatModel} />
          </AlertDescription>
        </Alert>
      );
    }
    case "starting":
      return (
        <Alert data-slot="local-server-banner" data-state="starting">
          <LoaderCircle className="animate-spin" aria-hidden />
          <AlertDescription>Loading the on-device model…</AlertDescription>
        </Alert>
      );
    case "damaged":
      // Starting the server again would refuse the same file: the way out is a fresh copy of it.
      return (
        <Alert data-slot="local-server-banner" data-state="damaged" className="border-warning/50 bg-warning/10">
          <TriangleAlert className="text-warning" aria-hidden />
          <AlertDescription className="flex flex-wrap items-center gap-2">
            <span>{vuri.serverMsg ?? DAMAGED_MODEL_TEXT}</span>
            <Button size="sm" variant="outline" onClick={() => void vuri.downloadModelAgain(vuri.localChatModel)}>
              Download again
            </Button>
          </AlertDescription>
        </Alert>
      );
    default:
      return (
        <Alert data-slot="local-server-banner" data-state={vuri.server} className="border-warning/50 bg-warning/10">
          <TriangleAlert className="text-warning" aria-hidden />
          <AlertDescription className="flex flex-wrap items-center gap-2">
            <span>{vuri.serverMsg ?? SERVER_NOT_RUNNING}</span>
            <Button size="sm" variant="outline" onClick={() => void vuri.checkServer(true)}>
              Try again
            </Button>
          </AlertDescription>
        </Alert>
      );
  }
}
