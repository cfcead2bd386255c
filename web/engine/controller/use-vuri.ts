// The app shell's one controller as a React hook: the store is made once, and each change of its state
// gives the views a new controller object.

import { useEffect, useMemo, useState, useSyncExternalStore } from "react";
import { useCloudClient } from "@/sync/account";
import { useAccount } from "@/sync/account-context";
import { loadOrCreateDeviceKey } from "@/sync/device-key";
import { isDesktopShell } from "@/bridge/host";
import { controllerOf, VuriStore, type ControllerDeps, type VuriController } from "./controller";

export function useVuri(deps: Omit<ControllerDeps, "account"> = {}): VuriController {
  const account = useAccount();
  const [store] = useState(
    () =>
      new VuriStore({
        // This Mac's identity lives in the keychain of the desktop shell; a plain browser has none.
        ...(isDesktopShell() ? { loadDeviceId: async () => (await loadOrCreateDeviceKey()).deviceId } : {}),
        ...deps,
        account,
      }),
  );
  useEffect(() => store.setAccount(account), [store, account]);
  useEffect(() => store.start(), [store]);
  const view = useSyncExternalStore(store.subscribe, store.getView);
  // Feedback and shared pages reach the backend through the account's client for the chosen cloud URL.
  const cloud = useCloudClient(view.settings);
  useEffect(() => store.setCloudClient(cloud), [store, cloud]);
  return useMemo(() => controllerOf(store, view), [store, view]);
}
