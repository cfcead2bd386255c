import { describe, expect, it } from "vitest";
import { createDeviceKey } from "./device-key";
import { syncSnapshot } from "./sync-snapshot";
import { META } from "./sync-store";
import { keyWithId, msg, thread, trustEachOther, type TestDevice } from "./testing/sync-test-device";
import { standInAccounts } from "./testing/sync-test-cloud";

const accounts = standInAccounts();
const account = () => accounts.open();

/** Passes on each device in turn, then checks that all show the same snapshot; answers it. */
async function converge(...devices: TestDevice[]): Promise<Awaited<ReturnType<typeof syncSnapshot>>> {
  for (let round = 0; round < 4; round++) for (const device of devices) await device.pass();
  const snapshots = await Promise.all(devices.map((d) => syncSnapshot(d.sync.engine)));
  for (const snapshot of snapshots.slice(1)) expect(snapshot).toEqual(snapshots[0]);
  return snapshots[0];
}

describe("two devices on the stand-in", () => {
  it("carries chats, edits, deletes and artifacts both ways and ends identical", async () => {
    const acc = await account();
    try {
      const a = await acc.start();
      const b = await acc.start();
      a.state.threads = [thread("thr1", "From A", 10, [msg("msg1", "hello", 1)])];
      await a.pass();
      await trustEachOther(a, b);
      await converge(a, b);
      expect(b.state.threads.map((t) => [t.title, t.messages.map((m) => m.text)])).toEqual([["From A", ["hello"]]]);

      b.state = {
        ...b.state,
        threads: [thread("thr1", "Renamed on B", 20, [msg("msg1", "hello", 1), msg("msg2", "reply", 2)])],
        artifacts: [{ id: "art1", title: "Doc", kind: "markdown", versions: [{ version: 1, content: "# x", createdAt: 1 }], createdAt: 1, updatedAt: 1 }],
        memory: [{ id: "mem1", text: "likes tea", enabled: true }],
      };
      await converge(b, a);
      expect(a.state.threads[0].title).toBe("Renamed on B");
      expect(a.state.threads[0].messages.map((m) => m.id)).toEqual(["msg1", "msg2"]);
      expect(a.state.artifacts?.map((x) => x.id)).toEqual(["art1"]);
      expect(a.state.memory).toEqual([{ id: "mem1", text: "likes tea", enabled: true }]);

      a.state = { ...a.state, threads: [], memory: [] };
      const snapshot = await converge(a, b);
      expect(snapshot.threads).toEqual([]);
      expect(snapshot.memory).toEqual([]);
      expect(b.state.threads).toEqual([]);
      expect((await b.sync.engine.store.getRow("messages", "msg2"))?.data).toBe("{}");
    } finally {
      acc.close();
    }
  });

  it("seals rows written before a trust for the new peer, and never seals a received row back to its writer", async () => {
    const acc = await account();
    try {
      const a = await acc.start();
      const b = await acc.start();
      a.state.threads = [thread("thr1", "Before the trust", 10, [msg("msg1", "hello", 1)])];
      await a.pass();
      await trustEachOther(a, b);
      await converge(a, b);
      expect(b.state.threads.map((t) => t.title)).toEqual(["Before the trust"]);
      // B holds A's rows with its own payload only; a restarted B (nothing shared yet this session)
      // must not send them all back.
      const head = await acc.client.query("sync:head", {});
      const restarted = await acc.start({ key: b.key, file: b.file, trustStorage: b.trustStorage });
      restarted.state = b.state;
      await restarted.pass();
      expect(await acc.client.query("sync:head", {})).toBe(head);
    } finally {
      acc.close();
    }
  });

  it.each([
    { low: "devA", high: "devb" },
    { low: "devA", high: "deva" },
    { low: "dev-x", high: "dev_x" },
  ])("an equal-revision tie between $low and $high keeps $high's write on both", async ({ low, high }) => {
    const acc = await account();
    try {
      const l = await acc.start({ key: keyWithId(low) });
      const h = await acc.start({ key: keyWithId(high) });
      await trustEachOther(l, h);
      l.state.threads = [thread("thr", `by ${low}`, 1)];
      h.state.threads = [thread("thr", `by ${high}`, 1)];
      await l.pass();
      await h.pass();
      expect((await l.sync.engine.store.getRow("threads", "thr"))?.rev).toBe((await h.sync.engine.store.getRow("threads", "thr"))?.rev);
      const snapshot = await converge(l, h);
      expect(snapshot.threads.map((t) => t.title)).toEqual([`by ${high}`]);
    } finally {
      acc.close();
    }
  });

  it("applies an op of a listed but untrusted device only after it is trusted, replaying from 0", async () => {
    const acc = await account();
    try {
      const a = await acc.start();
      const b = await acc.start();
      await b.sync.trust(a.key.deviceId, a.key.publicKey);
      b.state.threads = [thread("thrB", "from B", 1)];
      await b.pass();
      await a.pass();
      expect(a.state.threads).toEqual([]);
      expect(a.sync.untrustedDevices()).toEqual([{ deviceId: b.key.deviceId, publicKey: b.key.publicKey }]);
      await a.sync.trust(b.key.deviceId, b.key.publicKey);
      expect(await a.sync.engine.store.getCursor()).toBe(0);
      await converge(b, a);
      expect(a.state.threads.map((t) => t.id)).toEqual(["thrB"]);
    } finally {
      acc.close();
    }
  });

  it("moves a peer whose key changed on the backend to the unknown devices", async () => {
    const acc = await account();
    try {
      const a = await acc.start();
      const b = await acc.start();
      await trustEachOther(a, b);
      await a.sync.engine.refreshPeers();
      expect([...a.sync.engine.peers.keys()]).toEqual([b.key.deviceId]);
      const replaced = { ...createDeviceKey(), deviceId: b.key.deviceId };
      await acc.start({ key: replaced });
      await a.sync.engine.refreshPeers();
      expect(a.sync.engine.peers.size).toBe(0);
      expect(a.sync.untrustedDevices()).toEqual([{ deviceId: b.key.deviceId, publicKey: replaced.publicKey }]);
    } finally {
      acc.close();
    }
  });
});

/** Starts a device again on the same key, database and trust store; counts the ops its session pushes. */
async function restart(acc: Awaited<ReturnType<typeof account>>, device: TestDevice) {
  const pushed: string[] = [];
  const again = await acc.start({
    key: device.key,
    file: device.file,
    trustStorage: device.trustStorage,
    wrap: (bindings) => ({
      query: (name, args) => bindings.query(name, args),
      mutation: (name, args) => {
        if (name === "sync:push") pushed.push(...(args.ops as { id: string }[]).map((op) => op.id));
        return bindings.mutation(name, args);
      },
    }),
  });
  again.state = device.state;
  return { device: again, pushed };
}

describe("three devices on the stand-in", () => {
  it("seals a row for a peer once: restarted sessions send nothing when every peer already has every row", async () => {
    const acc = await account();
    try {
      const [a, b, c] = [await acc.start(), await acc.start(), await acc.start()];
      a.state.threads = [thread("thrA", "from A", 1, [msg("mA", "a", 1)])];
      b.state.threads = [thread("thrB", "from B", 2, [msg("mB", "b", 2)])];
      await a.pass();
      await b.pass();
      await trustEachOther(a, b);
      await trustEachOther(a, c);
      await trustEachOther(b, c);
      const snapshot = await converge(a, b, c);
      expect(snapshot.threads.map((t) => t.id).sort()).toEqual(["thrA", "thrB"]);
      // Each device holds rows it received from the two others, sealed only for itself.
      for (const device of [a, b, c]) {
        const first = await restart(acc, device);
        await first.device.pass();
        expect(first.pushed).toEqual([]);
      }
      // A write after the restarts goes to both peers in its own op, and still nothing is sealed again.
      const again = await restart(acc, a);
      again.device.state = { ...again.device.state, memory: [{ id: "mem1", text: "tea", enabled: true }] };
      await again.device.pass();
      expect(again.pushed.map((id) => id.split(":").slice(1, 3).join(":"))).toEqual(["memories:mem1"]);
      await converge(again.device, b, c);
      expect(c.state.memory.map((m) => m.id)).toEqual(["mem1"]);
    } finally {
      acc.close();
    }
  });

  it("shares with a peer trusted later the rows it lacks, including rows received from a peer that doesn't trust it, once", async () => {
    const acc = await account();
    try {
      const [a, b, c] = [await acc.start(), await acc.start(), await acc.start()];
      a.state.threads = [thread("thrA", "from A", 1)];
      b.state.threads = [thread("thrB", "from B", 2)];
      await trustEachOther(a, b);
      await converge(a, b);
      // C is trusted by A only: B's rows reach it through A's re-share.
      await trustEachOther(a, c);
      await converge(a, c);
      expect(c.state.threads.map((t) => t.id).sort()).toEqual(["thrA", "thrB"]);
      for (let round = 0; round < 2; round++) {
        const restarted = await restart(acc, a);
        await restarted.device.pass();
        expect(restarted.pushed).toEqual([]);
      }
      // A device whose key changed and that is trusted again under the new key is a new peer once more.
      const replaced = await acc.start({ key: { ...createDeviceKey(), deviceId: c.key.deviceId } });
      await replaced.sync.trust(a.key.deviceId, a.key.publicKey);
      const renewed = await restart(acc, a);
      await renewed.device.sync.trust(replaced.key.deviceId, replaced.key.publicKey);
      await renewed.device.pass();
      expect(renewed.pushed.map((id) => id.split(":").slice(1, 3).join(":")).sort()).toEqual(["threads:thrA", "threads:thrB"]);
      await replaced.pass();
      expect(replaced.state.threads.map((t) => t.id).sort()).toEqual(["thrA", "thrB"]);
      const settled = await restart(acc, renewed.device);
      await settled.device.pass();
      expect(settled.pushed).toEqual([]);
    } finally {
      acc.close();
    }
  });
});

describe("a peer that the writer doesn't trust", () => {
  it("gets the writer's later rows through a device that trusts both, once, and again after a session ended before passing them on", async () => {
    const acc = await account();
    try {
      const [a, b, c] = [await acc.start(), await acc.start(), await acc.start()];
      await trustEachOther(a, b);
      await trustEachOther(a, c);
      await converge(a, b, c);
      // B trusts A only: what B writes from now on is sealed for A alone, and reaches C through A's pass.
      b.state.threads = [thread("thrB", "from B", 3)];
      await b.pass();
      const relayed = await restart(acc, a);
      await relayed.device.pass();
      expect(relayed.pushed.map((id) => id.split(":").slice(1, 3).join(":"))).toEqual(["threads:thrB"]);
      await c.pass();
      expect(c.state.threads.map((t) => t.id)).toEqual(["thrB"]);
      // Passed on once: A's next sessions send nothing.
      const quiet = await restart(acc, relayed.device);
      await quiet.device.pass();
      expect(quiet.pushed).toEqual([]);
      // A session that ended between taking B's row and passing it on leaves the mark; the next one shares
      // every received row again, as a first pass used to.
      await quiet.device.sync.engine.store.transaction(() => quiet.device.sync.engine.store.setMeta(META.relayPending, "1"));
      const recovered = await restart(acc, quiet.device);
      await recovered.device.pass();
      expect(recovered.pushed.map((id) => id.split(":").slice(1, 3).join(":"))).toEqual(["threads:thrB"]);
      const after = await restart(acc, recovered.device);
      await after.device.pass();
      expect(after.pushed).toEqual([]);
    } finally {
      acc.close();
    }
  });
});

describe("a peer that leaves the device list and comes back", () => {
  it("is shared with again, with the same key, the rows written while it was away by a writer that doesn't trust it", async () => {
    const acc = await account();
    try {
      const cKey = createDeviceKey();
      const [a, b, c] = [await acc.start(), await acc.start(), await acc.start({ key: cKey })];
      a.state.threads = [thread("thrA", "from A", 1)];
      await trustEachOther(a, b);
      await trustEachOther(a, c);
      await converge(a, b, c);
      expect(c.state.threads.map((t) => t.id)).toEqual(["thrA"]);

      // C drops off the account's device list as A's next session sees it (B doesn't trust C at all).
      let hidden = true;
      const away = await acc.start({
        key: a.key,
        file: a.file,
        trustStorage: a.trustStorage,
        wrap: (bindings) => ({
          query: async <T,>(name: string, args: Record<string, unknown>): Promise<T> => {
            const answer = await bindings.query<T>(name, args);
            if (name !== "devices:list" || !hidden) return answer;
            return (answer as { deviceId: string }[]).filter((d) => d.deviceId !== cKey.deviceId) as T;
          },
          mutation: (name, args) => bindings.mutation(name, args),
        }),
      });
      away.state = a.state;
      await away.pass();
      expect([...away.sync.engine.peers.keys()]).toEqual([b.key.deviceId]);

      // Meanwhile B writes, sealed for A alone, and A takes it.
      b.state.threads = [...b.state.threads, thread("thrB", "from B while C was away", 2)];
      await b.pass();
      await away.pass();
      expect(away.state.threads.map((t) => t.id).sort()).toEqual(["thrA", "thrB"]);

      // C is back on the list with the key it had: A passes B's row on to it.
      hidden = false;
      await away.pass();
      expect([...away.sync.engine.peers.keys()].sort()).toEqual([b.key.deviceId, cKey.deviceId].sort());
      await c.pass();
      expect(c.state.threads.map((t) => t.id).sort()).toEqual(["thrA", "thrB"]);
    } finally {
      acc.close();
    }
  });
});

describe("trust", () => {
  it.each([
    { name: "an empty id", id: "", key: () => createDeviceKey().publicKey },
    { name: "this device's own id", id: "own", key: () => createDeviceKey().publicKey },
    { name: "an unpadded key", id: "peer", key: () => createDeviceKey().publicKey.replace(/=+$/, "") },
    { name: "a key of 31 bytes", id: "peer", key: () => "A".repeat(40) + "AA==" },
    { name: "a low-order key (all zeros)", id: "peer", key: () => "A".repeat(43) + "=" },
    { name: "a key with white space", id: "peer", key: () => ` ${createDeviceKey().publicKey}` },
  ])("refuses $name before storing anything", async ({ id, key }) => {
    const acc = await account();
    try {
      const a = await acc.start({ key: keyWithId("own") });
      await a.sync.engine.replayFromStart();
      await a.sync.engine.store.setCursor(5);
      await expect(a.sync.trust(id, key())).rejects.toThrow();
      expect(a.trust.entries()).toEqual([]);
      expect(a.sync.engine.peers.size).toBe(0);
      expect(await a.sync.engine.store.getCursor()).toBe(5);
    } finally {
      acc.close();
    }
  });

  it("keeps ids like __proto__ as plain entries", async () => {
    const acc = await account();
    try {
      const a = await acc.start();
      const peer = createDeviceKey();
      await a.sync.trust("__proto__", peer.publicKey);
      expect(a.trust.entries()).toEqual([["__proto__", peer.publicKey]]);
      expect(a.trust.get("constructor")).toBeUndefined();
    } finally {
      acc.close();
    }
  });
});
