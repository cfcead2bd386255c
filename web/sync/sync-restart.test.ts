import { describe, expect, it, vi } from "vitest";
import * as crypto from "./crypto";
import { syncSnapshot } from "./sync-snapshot";
import { META } from "./sync-store";
import { msg, thread, trustEachOther, type TestDevice } from "./testing/sync-test-device";
import { standInAccounts } from "./testing/sync-test-cloud";

vi.mock("./crypto", async (original) => {
  const real = await original<typeof import("./crypto")>();
  return { ...real, decryptRecord: vi.fn(real.decryptRecord) };
});
const opens = () => vi.mocked(crypto.decryptRecord).mock.calls.length;

const accounts = standInAccounts();

/** A and B linked, B holding A's thread of two messages and a fact, both settled. */
async function linked(acc: Awaited<ReturnType<typeof accounts.open>>) {
  const a = await acc.start();
  const b = await acc.start();
  await trustEachOther(a, b);
  a.state.threads = [thread("t1", "one", 1, [msg("m1", "hi", 1), msg("m2", "there", 2)])];
  a.state.memory = [{ id: "mem1", text: "tea", enabled: true }];
  await a.pass();
  for (let i = 0; i < 3; i++) await b.pass();
  expect(b.state.threads.map((t) => t.messages.length)).toEqual([2]);
  return { a, b };
}

/** B started again on its database, key and trust store, with the collections the page kept. */
async function restarted(acc: Awaited<ReturnType<typeof accounts.open>>, b: TestDevice, state = b.state) {
  const before = opens();
  const again = await acc.start({ key: b.key, file: b.file, trustStorage: b.trustStorage });
  again.state = state;
  return { device: again, openedAtStart: opens() - before };
}

describe("a session started on a store that nothing wrote to since its last settled pass", () => {
  it("opens no row at start or in its first pass, and later opens only rows written since", async () => {
    const acc = await accounts.open();
    try {
      const { a, b } = await linked(acc);
      const { device, openedAtStart } = await restarted(acc, b);
      expect(openedAtStart).toBe(0);
      let before = opens();
      expect(await device.pass()).toBeNull();
      expect(opens() - before).toBe(0);

      a.state.threads = [thread("t1", "one, renamed", 3, a.state.threads[0].messages)];
      await a.pass();
      before = opens();
      await device.pass();
      expect(opens() - before).toBe(1);
      expect(device.state.threads[0].title).toBe("one, renamed");
      expect(await syncSnapshot(device.sync.engine)).toEqual(await syncSnapshot(a.sync.engine));
      // The pass after the adoption settles; restarting on what it settled opens nothing either.
      expect(await device.pass()).toBeNull();
      const second = await restarted(acc, device);
      before = opens();
      expect(await second.device.pass()).toBeNull();
      expect({ start: second.openedAtStart, pass: opens() - before }).toEqual({ start: 0, pass: 0 });
    } finally {
      acc.close();
    }
  });

  it("seeds from the store as before when the collections changed while no session ran", async () => {
    const acc = await accounts.open();
    try {
      const { a, b } = await linked(acc);
      // While sync was off: a fact added and the thread removed on B.
      const offline = { ...b.state, threads: [], memory: [...b.state.memory, { id: "mem2", text: "coffee", enabled: true }] };
      const { device, openedAtStart } = await restarted(acc, b, offline);
      expect(openedAtStart).toBe(0);
      const before = opens();
      const answer = await device.pass();
      // Every live row is opened once to seed the mirror; the thread comes back, the new fact goes out.
      expect(opens() - before).toBe(4);
      expect(answer?.state?.threads.map((t) => t.id)).toEqual(["t1"]);
      await a.pass();
      expect(a.state.memory.map((m) => m.id)).toEqual(["mem1", "mem2"]);
    } finally {
      acc.close();
    }
  });

  it("opens every row again at the next start once a row was written after the mark", async () => {
    const acc = await accounts.open();
    try {
      const { b } = await linked(acc);
      const store = b.sync.engine.store;
      expect(await store.getMeta(META.settled)).not.toBeNull();
      // A write whose pass never settles, as when the page ends right after it.
      await b.sync.engine.put("memories", "mem1", { id: "mem1", text: "green tea", enabled: true });
      expect(await store.getMeta(META.settled)).toBeNull();
      const { device, openedAtStart } = await restarted(acc, b);
      expect(openedAtStart).toBe(4);
      // Seeded from the store, the mirror sees the collections differ from that row and writes them back.
      expect(device.sync.mirror.seen.get("memories:mem1")).toBe(JSON.stringify({ id: "mem1", text: "green tea", enabled: true }));
      expect(await device.pass()).toBeNull();
      expect((await syncSnapshot(device.sync.engine)).memory).toEqual([{ id: "mem1", text: "tea", enabled: true }]);
    } finally {
      acc.close();
    }
  });

  it("keeps the mark when a transaction that would have dropped it rolls back", async () => {
    const acc = await accounts.open();
    try {
      const { b } = await linked(acc);
      const store = b.sync.engine.store;
      const enqueue = vi.spyOn(store, "enqueueOp").mockRejectedValueOnce(new Error("disk full"));
      await expect(b.sync.engine.put("memories", "mem1", { id: "mem1", text: "green tea", enabled: true })).rejects.toThrow("disk full");
      enqueue.mockRestore();
      expect(await store.getMeta(META.settled)).not.toBeNull();
      // The next write still drops it: a rolled-back drop is not taken for a done one.
      await b.sync.engine.put("memories", "mem1", { id: "mem1", text: "green tea", enabled: true });
      expect(await store.getMeta(META.settled)).toBeNull();
    } finally {
      acc.close();
    }
  });
});
