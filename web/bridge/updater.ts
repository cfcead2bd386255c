// Finding and offering updates: a check shortly after start and every six hours, a quiet download, then one
// toast that stays until the user restarts into the new version or closes it.
import { toast } from "sonner";
import { isDesktopShell } from "./host";
import type { UpdateOffer, UpdaterCalls } from "./updater-calls";

export const FIRST_CHECK_DELAY_MS = 15_000;
export const CHECK_INTERVAL_MS = 21_600_000;

type ToastApi = Pick<typeof toast, "error"> & {
  (title: string, options: { description: string; duration: number; action: { label: string; onClick: () => void } }): unknown;
};

export interface UpdaterDeps {
  isDesktop(): boolean;
  loadCalls(): Promise<UpdaterCalls>;
  toast: ToastApi;
  setTimeout(run: () => void, ms: number): unknown;
  setInterval(run: () => void, ms: number): unknown;
  logFailure(error: unknown): void;
}

const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

export function createUpdater(deps: UpdaterDeps) {
  let checksStarted = false;
  let updateDownloaded = false;

  const restart = async (calls: UpdaterCalls, rid: string) => {
    try {
      await calls.install(rid);
      await calls.relaunch();
    } catch (error) {
      deps.toast.error("Couldn't install the update. " + messageOf(error));
    }
  };

  const checkForUpdate = async (): Promise<void> => {
    if (updateDownloaded) return;
    const calls = await deps.loadCalls();
    const offer = await calls.check();
    if (!offer) return;
    await calls.download(offer.rid);
    updateDownloaded = true;
    // The toast's button may be pressed twice before it closes; the update installs once.
    let restarting = false;
    deps.toast(`Morvo AI ${offer.version} is ready`, {
      description: "Restart to finish updating.",
      duration: Infinity,
      action: {
        label: "Restart",
        onClick: () => {
          if (restarting) return;
          restarting = true;
          void restart(calls, offer.rid);
        },
      },
    });
  };

  const startUpdateChecks = (): void => {
    if (!deps.isDesktop() || checksStarted) return;
    checksStarted = true;
    const run = () => {
      checkForUpdate().catch((error) => deps.logFailure(error));
    };
    deps.setTimeout(run, FIRST_CHECK_DELAY_MS);
    deps.setInterval(run, CHECK_INTERVAL_MS);
  };

  return { startUpdateChecks, checkForUpdate };
}

const pageUpdater = createUpdater({
  isDesktop: isDesktopShell,
  loadCalls: () => import("./updater-calls").then((module) => module.updaterCalls),
  toast: toast as unknown as ToastApi,
  setTimeout: (run, ms) => globalThis.setTimeout(run, ms),
  setInterval: (run, ms) => globalThis.setInterval(run, ms),
  logFailure: (error) => console.error("update check failed", error),
});

/** Once per page: the first check 15 s from now, then one every 6 hours. Nothing outside the desktop shell. */
export const startUpdateChecks = pageUpdater.startUpdateChecks;
/** One check: finds, downloads and offers a newer version. */
export const checkForUpdate = pageUpdater.checkForUpdate;
