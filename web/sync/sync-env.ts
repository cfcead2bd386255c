// What the sync hook runs on in the page: the cached session, the head watch, the page's timers, window
// focus and unload.

import type { DriverEnv } from "./sync-driver";
import { watchSyncHead } from "./sync-head";
import { dropSyncSession, openSyncSession } from "./sync-session";

const listen = (event: string, listener: () => void) => {
  if (typeof window === "undefined") return () => {};
  window.addEventListener(event, listener);
  return () => window.removeEventListener(event, listener);
};

export function pageSyncEnv(): Omit<DriverEnv, "isDesktopShell" | "warn"> {
  return {
    openSession: (cloudUrl, getToken, userId) => openSyncSession(cloudUrl, getToken, { userId }),
    dropSession: dropSyncSession,
    watchHead: watchSyncHead,
    timers: {
      setTimeout: (run, ms) => setTimeout(run, ms),
      clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
      setInterval: (run, ms) => setInterval(run, ms),
      clearInterval: (handle) => clearInterval(handle as ReturnType<typeof setInterval>),
    },
    onFocus: (listener) => listen("focus", listener),
    // The host asks the view to close before destroying it, so beforeunload runs; the heartbeat's request
    // is started within the handler's own turn and marked keepalive.
    onUnload: (listener) => listen("beforeunload", listener),
  };
}
