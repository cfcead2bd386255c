// The updater's and the process plugin's calls. Kept apart so the page loads them only when the first
// update check runs.
import { invoke } from "./host";
import type { UpdateOffer, UpdaterCalls } from "./updater";

export const updaterCalls: UpdaterCalls = {
  check: () => invoke<UpdateOffer | null>("plugin:updater|check"),
  download: (rid) => invoke<null>("plugin:updater|download", { rid }).then(() => undefined),
  install: (rid) => invoke<null>("plugin:updater|install", { rid }).then(() => undefined),
  relaunch: () => invoke<null>("plugin:process|restart").then(() => undefined),
};
