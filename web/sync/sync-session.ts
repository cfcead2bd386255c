// The sync session shared by the hook's passes, its heartbeat and the devices panel: one per cloud URL,
// started on first use after sign-in and dropped on sign-out, when sync goes off or when this Mac's
// identity is replaced.

import { BackendClient } from "./backend-client";
import { backendClientAddress, missingCloudAddressMessage } from "./cloud-config";
import { loadOrCreateDeviceKey, onDeviceKeyAdopted, type DeviceKey } from "./device-key";
import { pairingCalls, type PairingCalls } from "./pairing-calls";
import { pluginBinding } from "./sql-binding";
import { SyncController } from "./sync-controller";
import { SyncServerAdapter, syncBindings } from "./sync-server";
import { SYNC_DATABASE, SyncStore } from "./sync-store";
import { storedTrust } from "./trust-store";

export type TokenGetter = () => Promise<string | null>;

/** Tells the backend whether this Mac is online and answers handed-over requests. */
export type HeartbeatSender = (accepting: boolean) => Promise<void>;

export interface SyncSession {
  sync: SyncController;
  key: DeviceKey;
  /** Pairing and the recovery phrase's key envelopes. */
  pairing: PairingCalls;
  heartbeat: HeartbeatSender;
}

/**
 * The heartbeat of one device. Every request goes out with keepalive, so the one sent while the page
 * unloads is not cut off with it.
 */
export function heartbeatSender(address: string, deviceId: string, getToken: TokenGetter, fetchFn: typeof fetch = (i, init) => fetch(i, init)): HeartbeatSender {
  const client = new BackendClient(address, { fetch: (input, init) => fetchFn(input, { ...init, keepalive: true }) });
  return async (accepting) => {
    const token = await getToken();
    if (!token) return;
    client.setAuth(token);
    await client.mutation("devices:heartbeat", { deviceId, accepting });
  };
}

let cached: { cloudUrl: string; session: Promise<SyncSession> } | null = null;

export function openSyncSession(cloudUrl: string, getToken: TokenGetter, options: { userId?: string | null } = {}): Promise<SyncSession> {
  if (cached && cached.cloudUrl === cloudUrl) return cached.session;
  const address = backendClientAddress(cloudUrl);
  if (!address) return Promise.reject(new Error(missingCloudAddressMessage()));
  const session = (async (): Promise<SyncSession> => {
    const key = await loadOrCreateDeviceKey();
    const bindings = syncBindings(address, getToken);
    const sync = await SyncController.start({
      key,
      store: new SyncStore(SYNC_DATABASE, pluginBinding),
      server: new SyncServerAdapter(bindings),
      trustStore: storedTrust(),
      userId: options.userId,
    });
    return { sync, key, pairing: pairingCalls(bindings), heartbeat: heartbeatSender(address, key.deviceId, getToken) };
  })();
  const entry = { cloudUrl, session };
  cached = entry;
  session.catch(() => {
    if (cached === entry) cached = null;
  });
  return session;
}

export function dropSyncSession(): void {
  cached = null;
}

// A restored identity makes the cached session's keys stale; the next use opens one with the new key.
onDeviceKeyAdopted(() => dropSyncSession());
