// A second Mac restoring a lost device from its phrase, against the cloud stand-in: the lost device's
// identity is adopted, the other devices the phrase opens are trusted, and after reopening the whole
// history arrives, past the first pull page.

import { describe, expect, it } from "vitest";
import { keyFingerprint } from "./crypto";
import { createDeviceKey, type DeviceKey } from "./device-key";
import { createRecoveryPhrase, phraseKey, sealKeyEnvelope, type EnvelopeCalls } from "./recovery";
import { NOTHING_UNLOCKED, restoreThisMac, type RestoreDeps } from "./recovery-restore";
import type { SyncBindings } from "./sync-server";
import { syncBindings } from "./sync-server";
import { META } from "./sync-store";
import { tempDatabase, thread, type TestDevice } from "./testing/sync-test-device";
import { standInAccounts } from "./testing/sync-test-cloud";

const accounts = standInAccounts();
type Account = Awaited<ReturnType<typeof accounts.open>>;

const envelopeCalls = (bindings: SyncBindings): EnvelopeCalls => ({
  putKeyEnvelope: (args) => bindings.mutation("devices:putKeyEnvelope", { ...args }),
  listKeyEnvelopes: () => bindings.query("devices:listKeyEnvelopes", {}),
});

const history = (count: number) => Array.from({ length: count }, (_, i) => thread(`lost${String(i).padStart(4, "0")}`, `lost ${i}`, i + 1));
const lostIds = (device: TestDevice) => device.state.threads.map((t) => t.id).filter((id) => id.startsWith("lost"));

/** The lost Mac: 450 threads written and pushed, and a recovery phrase made for it. */
async function lostMac(acc: Account) {
  const lost = await acc.start();
  lost.state.threads = history(450);
  await lost.pass();
  const calls = envelopeCalls(syncBindings(accounts.cloud().url, acc.getToken));
  const phrase = await createRecoveryPhrase(calls, lost.key);
  lost.close();
  return { lost, calls, phrase };
}

/** The restore as the devices panel runs it on `mac`, with a keychain that records what it is given. */
function restoreOn(mac: TestDevice, calls: EnvelopeCalls) {
  const keychain: DeviceKey[] = [];
  const deps: RestoreDeps = {
    calls,
    adopt: async (key) => {
      keychain.push(key);
    },
    trust: (deviceId, publicKey) => mac.trust.add(deviceId, publicKey),
    engine: mac.sync.engine,
  };
  return { keychain, restore: (phrase: string) => restoreThisMac(deps, phrase) };
}

/** Reopening the application: the same store and trust store under the adopted identity. */
const reopen = (acc: Account, mac: TestDevice, key: DeviceKey) => acc.start({ key, file: mac.file, trustStorage: mac.trustStorage });

// Each case derives keys from phrases (deliberately slow work) and passes 450 rows: on a loaded machine that
// takes several times the idle 6 to 9 s, so the limit here is a hang's only.
describe("restoring from a recovery phrase on a second Mac", { timeout: 120_000 }, () => {
  it("a fresh Mac takes the lost device's identity, trusts the others and receives the whole history", async () => {
    const acc = await accounts.open();
    try {
      const { lost, calls, phrase } = await lostMac(acc);
      // A phone whose key the same phrase sealed, stored before the lost Mac's so that the Mac comes first.
      const phone = createDeviceKey();
      const key = await phraseKey(phrase);
      await calls.putKeyEnvelope({ deviceId: phone.deviceId, encEnvelope: JSON.stringify(await sealKeyEnvelope(phone.secretKey, phone.deviceId, "", key)) });
      await calls.putKeyEnvelope({ deviceId: lost.key.deviceId, encEnvelope: JSON.stringify(await sealKeyEnvelope(lost.key.secretKey, lost.key.deviceId, "", key)) });

      const mac = await acc.start();
      const { keychain, restore } = restoreOn(mac, calls);
      const info = await restore(`${phrase.toUpperCase()}\n`);
      expect(info).toBe(`Restored as ${keyFingerprint(lost.key.publicKey)}. Reopen Morvo AI to finish.`);
      expect(keychain).toEqual([lost.key]);
      expect(mac.trust.entries()).toEqual([[phone.deviceId, phone.publicKey]]);
      mac.close();

      const reopened = await reopen(acc, mac, keychain[0]);
      await reopened.pass();
      expect(reopened.key.deviceId).toBe(lost.key.deviceId);
      expect(lostIds(reopened)).toHaveLength(450);
    } finally {
      acc.close();
    }
  });

  it("a Mac that had already pulled gets the history even when a pass of its old session runs during the restore", async () => {
    const acc = await accounts.open();
    try {
      const { lost, calls, phrase } = await lostMac(acc);
      const file = tempDatabase();
      // The Mac used sync under its own identity first: rows of its own, its cursor at the account's head.
      let duringPull: (() => Promise<void>) | null = null;
      const mac = await acc.start({
        file,
        wrap: (bindings) => ({
          mutation: (name, args) => bindings.mutation(name, args),
          async query(name, args) {
            const answer = await bindings.query(name, args);
            if (name === "sync:pull" && duringPull) {
              const run = duringPull;
              duringPull = null;
              await run();
            }
            return answer as never;
          },
        }),
      });
      mac.state.threads = [thread("mine", "mine", 1)];
      await mac.pass();
      expect(await mac.sync.engine.store.getCursor()).toBeGreaterThan(0);

      const { keychain, restore } = restoreOn(mac, calls);
      let reopened: TestDevice | null = null;
      duringPull = async () => {
        await restore(phrase);
        // The application reopens while the old session's pull still has its page to store.
        reopened = await reopen(acc, mac, keychain[0]);
      };
      await mac.pass();
      expect(reopened).not.toBeNull();
      const restored = reopened as unknown as TestDevice;
      expect(await restored.sync.engine.store.getCursor()).toBe(0);
      expect(await restored.sync.engine.store.getMeta(META.replayOwn)).toBe("1");
      await restored.pass();
      expect(restored.key).toEqual(lost.key);
      expect(lostIds(restored)).toHaveLength(450);
    } finally {
      acc.close();
    }
  });

  it("refuses a phrase that opens nothing and changes nothing", async () => {
    const acc = await accounts.open();
    try {
      const { calls } = await lostMac(acc);
      const mac = await acc.start();
      await mac.pass();
      const cursor = await mac.sync.engine.store.getCursor();
      const { keychain, restore } = restoreOn(mac, calls);
      await expect(restore("zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo wrong")).rejects.toThrow(NOTHING_UNLOCKED);
      expect(keychain).toEqual([]);
      expect(await mac.sync.engine.store.getCursor()).toBe(cursor);
    } finally {
      acc.close();
    }
  });
});
