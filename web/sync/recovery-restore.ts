// Restoring this Mac from a recovery phrase: the first identity the phrase opens becomes this Mac's own,
// the others are trusted, and the sync store is set to pull the account's whole history again.

import { keyFingerprint } from "./crypto";
import type { DeviceKey } from "./device-key";
import { restoreFromRecoveryPhrase, type EnvelopeCalls } from "./recovery";
import type { SyncEngine } from "./sync-engine";
import { META } from "./sync-store";
import { checkTrustable } from "./trust-store";

export const NOTHING_UNLOCKED = "That phrase doesn't unlock anything on this account.";

export const restoredText = (publicKey: string) => `Restored as ${keyFingerprint(publicKey)}. Reopen Morvo AI to finish.`;

export interface RestoreDeps {
  calls: EnvelopeCalls;
  /** Writes the identity to the keychain and drops the cached sync session (`adoptDeviceKey`). */
  adopt(key: DeviceKey): Promise<void>;
  /** Adds a device to the trust store. */
  trust(deviceId: string, publicKey: string): void;
  /** The engine of the session open now, over the store the restored identity will use. */
  engine: Pick<SyncEngine, "replayFromStart" | "store">;
}

/**
 * Sets the store to pull from the account's first op with this device id's own ops included, up to the
 * head. Without it the adopted id's history, which the pull leaves out as "already here", never arrives.
 * The reset also keeps a pull of the old session that is running now from storing its cursor over it, and
 * the mark stays in the store until a replay reaches the head, so a restart in between carries on.
 */
export async function startOwnOpsReplay(engine: RestoreDeps["engine"]): Promise<void> {
  await engine.replayFromStart();
  await engine.store.transaction(() => engine.store.setMeta(META.replayOwn, "1"));
}

/** Answers the info line's text; fails with the message meant for the user. */
export async function restoreThisMac(deps: RestoreDeps, phrase: string): Promise<string> {
  const [adopted, ...others] = await restoreFromRecoveryPhrase(deps.calls, phrase);
  if (!adopted) throw new Error(NOTHING_UNLOCKED);
  for (const other of others) {
    // The same checks as any trust, against the identity this Mac is taking: a key the engine couldn't seal
    // for, or one claiming the adopted id, would break every later write.
    const usable = await checkTrustable(adopted, other.deviceId, other.publicKey).then(
      () => true,
      () => false,
    );
    if (usable) deps.trust(other.deviceId, other.publicKey);
  }
  await startOwnOpsReplay(deps.engine);
  await deps.adopt(adopted);
  return restoredText(adopted.publicKey);
}
