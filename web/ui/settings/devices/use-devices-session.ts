// The sync session the devices panel works with: the one the sync hook shares, opened here when the panel
// shows first.

import { useEffect, useState } from "react";
import type { AccountState } from "@/sync/account-context";
import { backendClientAddress } from "@/sync/cloud-config";
import { openSyncSession, type SyncSession } from "@/sync/sync-session";

export type DevicesSessionState =
  | { kind: "off" }
  | { kind: "starting" }
  | { kind: "error"; message: string; retry?: () => void }
  | { kind: "ready"; session: SyncSession };

const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

export function useDevicesSession(cloudUrl: string, account: Pick<AccountState, "enabled" | "signedIn" | "userId" | "getToken">): DevicesSessionState {
  const active = account.enabled && account.signedIn && cloudUrl.trim() !== "";
  const [state, setState] = useState<DevicesSessionState>({ kind: "starting" });
  // Each "Try again" opens the session anew (the keyring asked again).
  const [attempt, setAttempt] = useState(0);
  const { getToken, userId } = account;
  useEffect(() => {
    if (!active) return;
    let current = true;
    setState({ kind: "starting" });
    openSyncSession(cloudUrl, getToken, { userId }).then(
      (session) => current && setState({ kind: "ready", session }),
      // A cloud URL with no backend behind it won't open on a second try: only Settings mends it.
      (error: unknown) =>
        current &&
        setState({
          kind: "error",
          message: messageOf(error),
          retry: backendClientAddress(cloudUrl) === null ? undefined : () => setAttempt((n) => n + 1),
        }),
    );
    return () => {
      current = false;
    };
  }, [active, cloudUrl, getToken, userId, attempt]);
  return active ? state : { kind: "off" };
}
