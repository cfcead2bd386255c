// The sync hook for React views that hold collections of their own; the controller runs the same driver
// as a slice of its store.

import { useEffect, useState, useSyncExternalStore } from "react";
import { isDesktopShell } from "@/bridge/host";
import { SyncDriver, type DriverEnv, type SyncOptions, type SyncStatus } from "./sync-driver";
import { pageSyncEnv } from "./sync-env";

export function useSync(options: SyncOptions, env: Partial<DriverEnv> = {}): SyncStatus {
  const [driver] = useState(() => new SyncDriver({ ...pageSyncEnv(), isDesktopShell, warn: (m, e) => console.warn(m, e), ...env }));
  useEffect(() => driver.update(options));
  useEffect(() => () => driver.dispose(), [driver]);
  return useSyncExternalStore(
    (changed) => driver.subscribe(changed),
    () => driver.status(),
  );
}
