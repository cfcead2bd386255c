// The updater's and the process plugin's calls and the shapes they answer with. Kept apart so the page loads
// the calls only when the first update check runs; the updater imports the shapes alone, which load nothing.
import { invoke } from "./host";

export interface UpdateOffer {
  rid: string;
  version: string;
  currentVersion: string;
  date: string | null;
  body: string | null;
}

export interface UpdaterCalls {
  check(): Promise<UpdateOffer | null>;
  download(rid: string): Promise<void>;
  install(rid: string): Promise<void>;
  relaunch(): Promise<void>;
}

export const updaterCalls: UpdaterCalls = {
  check: () => invoke<UpdateOffer | null>("plugin:updater|check"),
  download: (rid) => invoke<null>("plugin:updater|download", { rid }).then(() => undefined),
  install: (rid) => invoke<null>("plugin:updater|install", { rid }).then(() => undefined),
  relaunch: () => invoke<null>("plugin:process|restart").then(() => undefined),
};
