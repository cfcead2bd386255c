import { describe, expect, it } from "vitest";
import type { BackendClient } from "./backend-client";
import { createDeviceKey } from "./device-key";
import { opId } from "./sync-ops";
import { syncSnapshot } from "./sync-snapshot";
import type { SyncBindings } from "./sync-server";
import { META } from "./sync-store";
import { tempDatabase, thread, trustEachOther, type TestDevice } from "./testing/sync-test-device";
import { standInAccounts } from "./testing/sync-test-cloud";

const accounts = standInAccounts();

interface RawOp {
  id: string;
  deviceId: string;
  payloads: string | null;
  auth: string | null;
  [field: string]: unknown;
}
const rawOps = async (client: BackendClient) =>
  (await client.query<{ ops: RawOp[] }>("sync:pull", { since: 0, excludeDeviceId: "", limit: 200 })).ops;

/** Records every pull's arguments; runs `beforeAnswer` before a pull's answer is handed back. */
function watchPulls(beforeAnswer?: (args: Record<string, unknown>) => Promise<void>) {
  const pulls: Record<string, unknown>[] = [];
  const wrap = (bindings: SyncBindings): SyncBindings => ({
    mutation: (name, args) => bindings.mutation(name, args),
    async query(name, args) {
      const answer = await bindings.query(name, args);
      if (name === "sync:pull") {
        pulls.push(args);
        await beforeAnswer?.(args);
      }
      return answer as never;
    },
  });
  return { pulls, wrap };
}

const threads = (count: number, prefix = "t") => Array.from({ length: count }, (_, i) => thread(`${prefix}${String(i).padStart(4, "0")}`, `${prefix} ${i}`, i + 1));
const titles = (device: TestDevice) => device.state.threads.map((t) => t.title).sort();

describe("ops a device refuses, with no effect", () => {
  const flipCt = (payloads: string, deviceId: string) => {
    const parsed = JSON.parse(payloads);
    const ct: string = parsed[deviceId].ct;
    parsed[deviceId].ct = (ct[0] === "A" ? "B" : "A") + ct.slice(1);
    return JSON.stringify(parsed);
  };
  it.each([
    { field: "rev", set: (_op: RawOp) => ({ rev: 7 }) },
    { field: "rowId", set: () => ({ rowId: "other" }) },
    { field: "table", set: () => ({ table: "memories" }) },
    { field: "kind", set: () => ({ kind: "del", payloads: null }) },
    { field: "deviceId", set: (_op: RawOp, b: string) => ({ deviceId: b }) },
    { field: "a payload byte", set: (op: RawOp, b: string) => ({ payloads: flipCt(op.payloads ?? "", b) }) },
    { field: "auth (another device's tag)", set: (op: RawOp, b: string, a: string) => ({ auth: JSON.stringify({ [b]: JSON.parse(op.auth ?? "")[a] }) }) },
    { field: "non-JSON payloads", set: () => ({ payloads: "{not json" }) },
    { field: "non-JSON auth", set: () => ({ auth: "tag" }) },
    { field: "an auth that isn't an object of texts", set: () => ({ auth: "[1,2]" }) },
    { field: "a payload of the wrong shape", set: (_op: RawOp, b: string) => ({ payloads: JSON.stringify({ [b]: { v: 1 } }) }) },
  ])("a tampered $field", async ({ set }) => {
    const acc = await accounts.open();
    try {
      const a = await acc.start();
      const b = await acc.start();
      await trustEachOther(a, b);
      a.state.threads = [thread("thr", "secret", 1)];
      await a.pass();
      await accounts.cloud().control("/test/tamper", { opId: opId(a.key.deviceId, "threads", "thr", 1), set: set((await rawOps(acc.client))[0], b.key.deviceId, a.key.deviceId) });
      expect(await b.pass()).toBeNull();
      expect(b.state.threads).toEqual([]);
      expect(await b.sync.engine.store.getRow("memories", "thr")).toBeNull();
      expect(await b.sync.engine.store.getRow("threads", "other")).toBeNull();
      // One bad op doesn't stall the pull: the next write still arrives.
      a.state.threads = [...a.state.threads, thread("thr2", "later", 2)];
      await a.pass();
      await b.pass();
      expect(b.state.threads.map((t) => t.id)).toEqual(["thr2"]);
    } finally {
      acc.close();
    }
  });

  it("a replayed older op leaves the newer row", async () => {
    const acc = await accounts.open();
    try {
      const a = await acc.start();
      const b = await acc.start();
      await trustEachOther(a, b);
      a.state.threads = [thread("thr", "v1", 1)];
      await a.pass();
      a.state.threads = [thread("thr", "v2", 2)];
      await a.pass();
      const [first] = await rawOps(acc.client);
      const { deviceId, ...wire } = first;
      await acc.client.mutation("sync:push", { deviceId, ops: [wire] });
      await b.pass();
      await b.pass();
      expect(titles(b)).toEqual(["v2"]);
    } finally {
      acc.close();
    }
  });
});

describe("pulls", () => {
  it.each([
    { count: 199, pulls: 1 },
    { count: 200, pulls: 2 },
  ])("$count ops make $pulls pull(s)", async ({ count, pulls: expected }) => {
    const acc = await accounts.open();
    try {
      const a = await acc.start();
      a.state.threads = threads(count);
      await a.pass();
      const watch = watchPulls();
      const fresh = await acc.start({ key: a.key, wrap: watch.wrap });
      await fresh.pass();
      expect(watch.pulls).toHaveLength(expected);
      expect(fresh.state.threads).toHaveLength(count);
    } finally {
      acc.close();
    }
  });

  it("a restored device replays its own history past the first page, across a restart", async () => {
    const acc = await accounts.open();
    try {
      const a = await acc.start();
      a.state.threads = threads(450);
      await a.pass();
      const file = tempDatabase();
      let calls = 0;
      const failing = watchPulls(async () => {
        calls += 1;
        if (calls === 2) throw new Error("network gone");
      });
      const restored = await acc.start({ key: a.key, file, wrap: failing.wrap });
      await expect(restored.pass()).rejects.toThrow("network gone");
      expect(await restored.sync.engine.store.getMeta(META.replayOwn)).toBe("1");
      expect(await restored.sync.engine.store.getCursor()).toBe(200);
      restored.close();
      const watch = watchPulls();
      const again = await acc.start({ key: a.key, file, wrap: watch.wrap });
      await again.pass();
      expect(watch.pulls.map((p) => p.excludeDeviceId)).toEqual(["", ""]);
      expect(again.state.threads).toHaveLength(450);
      expect(await again.sync.engine.store.getMeta(META.replayOwn)).toBeNull();
    } finally {
      acc.close();
    }
  });

  it("a store that adopted another device's identity replays that device's ops from 0", async () => {
    const acc = await accounts.open();
    try {
      const old = await acc.start();
      old.state.threads = threads(3, "old");
      await old.pass();
      const file = tempDatabase();
      const other = await acc.start({ file });
      other.state.threads = threads(2, "other");
      await other.pass();
      other.close();
      const adopted = await acc.start({ key: old.key, file });
      await adopted.pass();
      expect(adopted.state.threads.map((t) => t.id).sort()).toEqual(["old0000", "old0001", "old0002"]);
    } finally {
      acc.close();
    }
  });

  it("a trust made while a pull page is applied still replays from 0 on the next pass", async () => {
    const acc = await accounts.open();
    try {
      const a = await acc.start();
      a.state.threads = threads(3);
      await a.pass();
      let b: TestDevice | null = null;
      const peer = createDeviceKey();
      let trusted = false;
      const watch = watchPulls(async () => {
        if (!b || trusted) return;
        trusted = true;
        await b.sync.trust(peer.deviceId, peer.publicKey);
      });
      b = await acc.start({ wrap: watch.wrap });
      await b.pass();
      expect(trusted).toBe(true);
      expect(await b.sync.engine.store.getCursor()).toBe(0);
      await b.pass();
      expect(watch.pulls.at(-1)?.since).toBe(0);
    } finally {
      acc.close();
    }
  });

  it("another account's cursor is not used", async () => {
    const acc = await accounts.open();
    try {
      const file = tempDatabase();
      const first = await acc.start({ file, userId: "user-1" });
      first.state.threads = threads(2);
      await first.pass();
      await first.pass();
      expect(await first.sync.engine.store.getCursor()).toBe(2);
      first.close();
      const watch = watchPulls();
      const second = await acc.start({ file, userId: "user-2", wrap: watch.wrap });
      await second.pass();
      expect(watch.pulls[0].since).toBe(0);
      expect(await second.sync.engine.store.getMeta(META.cursorUser)).toBe("user-2");
    } finally {
      acc.close();
    }
  });
});

describe("pushes", () => {
  it("a queue above the backend's op limit arrives whole; one op above its byte limit is reported while the rest goes", async () => {
    const acc = await accounts.open();
    try {
      await accounts.cloud().control("/test/push-cap", { maxOps: 100 });
      const a = await acc.start();
      a.state.threads = threads(250);
      await a.pass();
      expect(await a.sync.engine.store.listOutOps()).toEqual([]);
      await accounts.cloud().control("/test/push-cap", { maxBytes: 60_000 });
      a.state.threads = [...a.state.threads, thread("big", "x".repeat(80_000), 999), ...threads(5, "small")];
      await expect(a.pass()).rejects.toThrow(/push too large/);
      const left = await a.sync.engine.store.listOutOps<{ rowId: string }>();
      expect(left.map((op) => op.rowId)).toEqual(["big"]);
      await accounts.cloud().control("/test/push-cap", {});
      await a.pass();
      expect(await a.sync.engine.store.listOutOps()).toEqual([]);
      const fresh = await acc.start({ key: a.key });
      await fresh.pass();
      expect(fresh.state.threads).toHaveLength(256);
    } finally {
      await accounts.cloud().control("/test/push-cap", {});
      acc.close();
    }
  });
});

describe("a row whose own payload won't open", () => {
  it("is left out, keeps the controller's record, is not sent back, and the rest still merges", async () => {
    const acc = await accounts.open();
    try {
      const a = await acc.start();
      const b = await acc.start();
      await trustEachOther(a, b);
      a.state.threads = [thread("t1", "one", 1), thread("t2", "two", 2)];
      await a.pass();
      await b.pass();
      expect(titles(b)).toEqual(["one", "two"]);
      const row = await b.sync.engine.store.getRow("threads", "t1");
      const data = JSON.parse(row!.data);
      data[b.key.deviceId].ct = "AAAA" + data[b.key.deviceId].ct.slice(4);
      b.binding.db.prepare("UPDATE threads SET data = ? WHERE id = 't1'").run(JSON.stringify(data));
      const fromB = async () => (await rawOps(acc.client)).filter((op) => op.deviceId === b.key.deviceId && op.rowId === "t1").length;
      const sentBefore = await fromB();

      a.state.threads = [...a.state.threads, thread("t3", "three", 3)];
      await a.pass();
      const answer = await b.pass();
      expect(answer?.error).toBe("1 synced items couldn't be decrypted");
      expect(titles(b)).toEqual(["one", "three", "two"]);
      expect((await b.pass())?.error).toBe("1 synced items couldn't be decrypted");
      expect(b.warnings.filter((w) => w.startsWith("[vuri]"))).toHaveLength(1);
      expect(await fromB()).toBe(sentBefore);

      a.state.threads = a.state.threads.map((t) => (t.id === "t1" ? { ...t, title: "one, newer" } : t));
      await a.pass();
      expect(await b.pass()).not.toHaveProperty("error");
      expect(titles(b)).toEqual(["one, newer", "three", "two"]);
      expect((await syncSnapshot(b.sync.engine)).threads).toHaveLength(3);
    } finally {
      acc.close();
    }
  });
});
