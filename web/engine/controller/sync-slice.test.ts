import { describe, expect, it, vi } from "vitest";
import type { DriverEnv } from "@/sync/sync-driver";
import { thread, type TestDevice } from "@/sync/testing/sync-test-device";
import { VuriStore } from "./controller";
import { MemoryStore } from "@/records/storage";
import { standInAccounts } from "@/sync/testing/sync-test-cloud";

const accounts = standInAccounts();

/** A controller whose sync hook runs on the given device's session; focus() asks for a pass. */
function controllerOn(device: TestDevice, getToken: () => Promise<string | null>, threads: unknown[] = []) {
  const storage = new MemoryStore();
  storage.setItem("vuri:threads", JSON.stringify(threads));
  const focus = new Set<() => void>();
  const heartbeats: boolean[] = [];
  const env: Partial<DriverEnv> = {
    openSession: async () => ({ sync: device.sync, heartbeat: async (accepting) => void heartbeats.push(accepting) }),
    dropSession: () => {},
    watchHead: () => () => {},
    onFocus: (listener) => {
      focus.add(listener);
      return () => focus.delete(listener);
    },
    onUnload: () => () => {},
  };
  const store = new VuriStore({
    store: storage,
    defaultCloudUrl: `${accounts.cloud().url}/chat`,
    isDesktopShell: () => true,
    account: { enabled: true, signedIn: true, assistantName: null, getToken },
    sync: env,
  });
  store.start();
  return { store, heartbeats, focus: () => focus.forEach((f) => f()) };
}

describe("the controller's sync hook between two devices", () => {
  it("carries a chat and its deletion across, with the status and heartbeat", async () => {
    const acc = await accounts.open();
    try {
      const a = await acc.start();
      const b = await acc.start();
      await a.sync.trust(b.key.deviceId, b.key.publicKey);
      await b.sync.trust(a.key.deviceId, a.key.publicKey);
      const ca = controllerOn(a, acc.getToken, [thread("thr1", "Shared chat", 5)]);
      const cb = controllerOn(b, acc.getToken);
      await vi.waitFor(() => expect(ca.store.getState().syncStatus).toBe("synced"), { timeout: 10_000 });
      expect(ca.heartbeats).toEqual([true]);
      await vi.waitFor(
        async () => {
          cb.focus();
          expect(cb.store.getState().threads.map((t) => t.title)).toEqual(["Shared chat"]);
        },
        { timeout: 15_000, interval: 200 },
      );
      cb.store.deleteThread("thr1");
      await vi.waitFor(
        async () => {
          cb.focus();
          ca.focus();
          expect(ca.store.getState().threads).toEqual([]);
        },
        { timeout: 15_000, interval: 200 },
      );
      expect(cb.store.getState().syncStatus).not.toHaveProperty("error");
    } finally {
      acc.close();
    }
  });
});
