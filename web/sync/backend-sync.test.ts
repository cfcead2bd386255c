import { afterAll, beforeAll, describe, expect, it, onTestFinished } from "vitest";
import type { BackendClient } from "./backend-client";
import { type CloudStandIn, startCloudStandIn } from "./testing/cloud-standin";

let cloud: CloudStandIn;
beforeAll(async () => {
  cloud = await startCloudStandIn();
});
afterAll(async () => {
  await cloud?.stop();
});

interface WireOp {
  id: string;
  deviceId: string;
  table: string;
  rowId: string;
  kind: "put" | "del";
  rev: number;
  payloads: string | null;
  auth: string | null;
  ts: number;
}
interface Pairing {
  status: string;
  targetDeviceId: string | null;
  targetPublicKey: string | null;
  targetName: string | null;
}
interface PullAnswer {
  cursor: number;
  ops: WireOp[];
}

let counter = 0;
function ops(device: string, count: number) {
  return Array.from({ length: count }, () => {
    counter += 1;
    return { id: `${device}:threads:r${counter}:${counter}`, table: "threads", rowId: `r${counter}`, kind: "put" as const, rev: counter, payloads: `{"${device}":"sealed"}`, auth: `{"${device}":"tag"}`, ts: counter };
  });
}

const pull = (client: BackendClient, since: number, excludeDeviceId: string, limit = 200) => client.query<PullAnswer>("sync:pull", { since, excludeDeviceId, limit });

/** Pulls page by page as the sync engine does; answers every op seen and each cursor. */
async function pullAll(client: BackendClient, since: number, exclude: string) {
  const seen: WireOp[] = [];
  const cursors: number[] = [];
  let cursor = since;
  for (;;) {
    const page = await pull(client, cursor, exclude);
    seen.push(...page.ops);
    cursors.push(page.cursor);
    expect(page.cursor).toBeGreaterThanOrEqual(cursor);
    cursor = page.cursor;
    if (page.ops.length < 200) return { seen, cursors, cursor };
  }
}

describe("sync relay", () => {
  it("stores ops opaquely in commit order and answers them with the sender's device id", async () => {
    const { client } = await cloud.signIn("relay@example.com");
    const sent = ops("devA", 3);
    await client.mutation("sync:push", { deviceId: "devA", ops: sent });
    const page = await pull(client, 0, "");
    expect(page.ops).toEqual(sent.map((op) => ({ ...op, deviceId: "devA" })));
    expect(page.cursor).toBe(3);
  });

  it("leaves out the excluded device before taking a page, so pages are full and nothing is skipped", async () => {
    const { client } = await cloud.signIn("exclude@example.com");
    const a1 = ops("devA", 150);
    const b = ops("devB", 100);
    const a2 = ops("devA", 100);
    await client.mutation("sync:push", { deviceId: "devA", ops: a1 });
    await client.mutation("sync:push", { deviceId: "devB", ops: b });
    await client.mutation("sync:push", { deviceId: "devA", ops: a2 });

    const first = await pull(client, 0, "devB");
    expect(first.ops).toHaveLength(200);
    expect(first.ops.every((op) => op.deviceId === "devA")).toBe(true);
    const second = await pull(client, first.cursor, "devB");
    expect(second.ops.map((op) => op.id)).toEqual(a2.slice(50).map((op) => op.id));
    expect(second.cursor).toBe(350);
    const third = await pull(client, second.cursor, "devB");
    expect(third).toEqual({ cursor: 350, ops: [] });

    // Without an exclusion, a fresh device sees every op, its own included.
    const everything = await pullAll(client, 0, "");
    expect(everything.seen.map((op) => op.id)).toEqual([...a1, ...b, ...a2].map((op) => op.id));
    expect(everything.cursors).toEqual([200, 350]);
  });

  it.each([
    [199, [199]],
    [200, [200, 200]],
    [201, [200, 201]],
  ])("pages %i ops at 200 (cursors %j)", async (count, cursors) => {
    const { client } = await cloud.signIn(`paging${count}@example.com`);
    await client.mutation("sync:push", { deviceId: "devA", ops: ops("devA", count) });
    const all = await pullAll(client, 0, "devB");
    expect(all.seen).toHaveLength(count);
    expect(all.cursors).toEqual(cursors);
  });

  it("keeps each device's cursor monotone and loses nothing while two devices push between pulls", async () => {
    const { client } = await cloud.signIn("interleave@example.com");
    const pushed = { devA: [] as string[], devB: [] as string[] };
    const got = { devA: [] as string[], devB: [] as string[] };
    const cursor = { devA: 0, devB: 0 };
    const sizes = [0, 1, 120, 199, 200, 37, 260, 3];
    for (let round = 0; round < sizes.length; round += 1) {
      const pusher = round % 2 === 0 ? "devA" : "devB";
      const batch = ops(pusher, sizes[round]!);
      if (batch.length) await client.mutation("sync:push", { deviceId: pusher, ops: batch });
      pushed[pusher].push(...batch.map((op) => op.id));
      for (const device of ["devA", "devB"] as const) {
        // one page per device per round, as a pass interrupted by the next push would
        const page = await pull(client, cursor[device], device);
        expect(page.cursor).toBeGreaterThanOrEqual(cursor[device]);
        expect(page.ops.every((op) => op.deviceId !== device)).toBe(true);
        got[device].push(...page.ops.map((op) => op.id));
        cursor[device] = page.cursor;
      }
    }
    for (const device of ["devA", "devB"] as const) {
      const rest = await pullAll(client, cursor[device], device);
      got[device].push(...rest.seen.map((op) => op.id));
    }
    expect(got.devA).toEqual(pushed.devB);
    expect(got.devB).toEqual(pushed.devA);
  });

  it("changes sync:head on every push and tells subscribers", async () => {
    const { client } = await cloud.signIn("head@example.com");
    const heads: number[] = [];
    const stop = client.onUpdate<number>("sync:head", {}, (value) => heads.push(value));
    try {
      const waitFor = async (n: number) => {
        const deadline = Date.now() + 5_000;
        while (heads.length < n) {
          if (Date.now() > deadline) throw new Error(`only ${heads.length} heads: ${heads}`);
          await new Promise((r) => setTimeout(r, 20));
        }
      };
      await waitFor(1);
      await client.mutation("sync:push", { deviceId: "devA", ops: ops("devA", 1) });
      await waitFor(2);
      await client.mutation("sync:push", { deviceId: "devB", ops: ops("devB", 2) });
      await waitFor(3);
      // Changes that are not pushes do not move the head.
      await client.mutation("users:setName", { name: "x" });
      await new Promise((r) => setTimeout(r, 150));
      expect(heads).toEqual([0, 1, 3]);
    } finally {
      stop();
    }
  });

  it("refuses a push over the cap whole, storing none of it", async () => {
    const { client } = await cloud.signIn("cap@example.com");
    await cloud.control("/test/push-cap", { maxOps: 3 });
    try {
      await expect(client.mutation("sync:push", { deviceId: "devA", ops: ops("devA", 4) })).rejects.toThrow("push too large: 4 operations, at most 3 are accepted");
      expect((await pull(client, 0, "")).ops).toEqual([]);
      await client.mutation("sync:push", { deviceId: "devA", ops: ops("devA", 3) });
      expect((await pull(client, 0, "")).ops).toHaveLength(3);
    } finally {
      await cloud.control("/test/push-cap", { maxOps: null });
    }
  });

  it("lets a test tamper with a stored op, which later pulls then carry", async () => {
    const { client } = await cloud.signIn("tamper@example.com");
    const [op] = ops("devA", 1);
    await client.mutation("sync:push", { deviceId: "devA", ops: [op] });
    await cloud.control("/test/tamper", { opId: op!.id, set: { payloads: '{"devB":"forged"}' } });
    expect((await pull(client, 0, "")).ops[0]!.payloads).toBe('{"devB":"forged"}');
  });
});

describe("devices, heartbeat and key envelopes", () => {
  it("registers devices, updates a changed key and records heartbeats", async () => {
    const { client } = await cloud.signIn("devices@example.com");
    await client.mutation("devices:register", { deviceId: "macA", publicKey: "keyA1", platform: "mac" });
    await client.mutation("devices:register", { deviceId: "phoneB", publicKey: "keyB", platform: "iphone" });
    await client.mutation("devices:register", { deviceId: "macA", publicKey: "keyA2", platform: "mac" });
    await client.mutation("devices:heartbeat", { deviceId: "macA", accepting: true });
    const list = await client.query<Array<{ deviceId: string; publicKey: string; accepting: boolean }>>("devices:list");
    expect(list.map(({ deviceId, publicKey, accepting }) => ({ deviceId, publicKey, accepting }))).toEqual([
      { deviceId: "macA", publicKey: "keyA2", accepting: true },
      { deviceId: "phoneB", publicKey: "keyB", accepting: false },
    ]);
    await client.mutation("devices:heartbeat", { deviceId: "macA", accepting: false });
    expect((await client.query<Array<{ accepting: boolean }>>("devices:list"))[0]!.accepting).toBe(false);
    await expect(client.mutation("devices:heartbeat", { deviceId: "ghost", accepting: true })).rejects.toThrow("device ghost is not registered");
  });

  it("lists key envelopes newest first, one per device, a new one replacing the old", async () => {
    const { client } = await cloud.signIn("envelopes@example.com");
    await client.mutation("devices:putKeyEnvelope", { deviceId: "A", encEnvelope: "a1" });
    await client.mutation("devices:putKeyEnvelope", { deviceId: "B", encEnvelope: "b1" });
    await client.mutation("devices:putKeyEnvelope", { deviceId: "C", encEnvelope: "not json" });
    expect(await client.query("devices:listKeyEnvelopes")).toEqual([
      { deviceId: "C", encEnvelope: "not json" },
      { deviceId: "B", encEnvelope: "b1" },
      { deviceId: "A", encEnvelope: "a1" },
    ]);
    await client.mutation("devices:putKeyEnvelope", { deviceId: "A", encEnvelope: "a2" });
    expect(await client.query("devices:listKeyEnvelopes")).toEqual([
      { deviceId: "A", encEnvelope: "a2" },
      { deviceId: "C", encEnvelope: "not json" },
      { deviceId: "B", encEnvelope: "b1" },
    ]);
  });
});

const join = (client: BackendClient, code: string, deviceId = "phone") => client.mutation("devices:joinPairing", { code, deviceId, publicKey: "phoneKey", name: "iPhone" });

describe("pairing", () => {
  it("goes pending, joined, confirmed with the joining device's key", async () => {
    const { client } = await cloud.signIn("pair@example.com");
    const { sessionId, code } = await client.mutation<{ sessionId: string; code: string }>("devices:startPairing", { initiatorDeviceId: "mac" });
    expect(code).toMatch(/^[A-Za-z0-9]{6,32}$/);
    expect((await client.query<Pairing>("devices:getPairing", { sessionId })).status).toBe("pending");
    await join(client, code);
    expect(await client.query<Pairing>("devices:getPairing", { sessionId })).toMatchObject({ status: "joined", targetDeviceId: "phone", targetPublicKey: "phoneKey", targetName: "iPhone" });
    await expect(client.mutation("devices:approvePairing", { sessionId, deviceId: "phone" })).rejects.toThrow("only the device that showed the code");
    await client.mutation("devices:approvePairing", { sessionId, deviceId: "mac" });
    expect((await client.query<Pairing>("devices:getPairing", { sessionId })).status).toBe("confirmed");
    // Time passing does not undo a confirmation.
    await cloud.control("/test/clock", { advanceMs: 11 * 60 * 1000 });
    expect((await client.query<Pairing>("devices:getPairing", { sessionId })).status).toBe("confirmed");
  });

  it.each([
    ["an unknown code", async () => "ZZZZZZZZ", "pairing code not found"],
    [
      "an expired code",
      async (client: BackendClient, code: string) => {
        await cloud.control("/test/clock", { advanceMs: 10 * 60 * 1000 });
        return code;
      },
      "pairing code expired",
    ],
    [
      "a cancelled code",
      async (client: BackendClient, code: string, sessionId: string) => {
        await client.mutation("devices:cancelPairing", { sessionId });
        return code;
      },
      "pairing session not pending",
    ],
    [
      "a code someone already joined",
      async (client: BackendClient, code: string) => {
        await join(client, code, "tablet");
        return code;
      },
      "pairing session not pending",
    ],
  ] as const)("refuses to join %s with the word the page matches", async (_what, prepare, message) => {
    const { client } = await cloud.signIn("pairfail@example.com");
    const { sessionId, code } = await client.mutation<{ sessionId: string; code: string }>("devices:startPairing", { initiatorDeviceId: "mac" });
    const used = await prepare(client, code, sessionId);
    await expect(join(client, used)).rejects.toThrow(message);
    expect(message).toMatch(/expired|not found|not pending/);
  });

  it("expires a pending or joined session after ten minutes, and answers null for an unknown one", async () => {
    const { client } = await cloud.signIn("pairexpire@example.com");
    await cloud.control("/test/clock", { freeze: true });
    onTestFinished(() => cloud.control("/test/clock", { freeze: false }));
    const pending = await client.mutation<{ sessionId: string; code: string }>("devices:startPairing", { initiatorDeviceId: "mac" });
    const joined = await client.mutation<{ sessionId: string; code: string }>("devices:startPairing", { initiatorDeviceId: "mac" });
    expect(joined.code).not.toBe(pending.code);
    await join(client, joined.code);
    await cloud.control("/test/clock", { advanceMs: 10 * 60 * 1000 - 1 });
    expect((await client.query<Pairing>("devices:getPairing", { sessionId: pending.sessionId })).status).toBe("pending");
    await cloud.control("/test/clock", { advanceMs: 1 });
    for (const { sessionId } of [pending, joined]) expect((await client.query<Pairing>("devices:getPairing", { sessionId })).status).toBe("expired");
    await expect(client.mutation("devices:approvePairing", { sessionId: joined.sessionId, deviceId: "mac" })).rejects.toThrow("pairing session expired");
    expect(await client.query("devices:getPairing", { sessionId: "pair_unknown" })).toBeNull();
  });

  it("cancels pending and joined sessions but not a confirmed one", async () => {
    const { client } = await cloud.signIn("paircancel@example.com");
    const start = () => client.mutation<{ sessionId: string; code: string }>("devices:startPairing", { initiatorDeviceId: "mac" });
    const pending = await start();
    const joined = await start();
    await join(client, joined.code);
    const confirmed = await start();
    await join(client, confirmed.code);
    await client.mutation("devices:approvePairing", { sessionId: confirmed.sessionId, deviceId: "mac" });
    for (const { sessionId } of [pending, joined]) {
      await client.mutation("devices:cancelPairing", { sessionId });
      await client.mutation("devices:cancelPairing", { sessionId }); // again: nothing to do
      expect((await client.query<Pairing>("devices:getPairing", { sessionId })).status).toBe("cancelled");
    }
    await expect(client.mutation("devices:cancelPairing", { sessionId: confirmed.sessionId })).rejects.toThrow("pairing session not pending");
    await expect(client.mutation("devices:approvePairing", { sessionId: joined.sessionId, deviceId: "mac" })).rejects.toThrow("pairing session not pending");
  });
});

describe("one account can't reach another's data", () => {
  it("keeps devices, ops, pairings, envelopes, tasks and shares apart", async () => {
    const { client: alice } = await cloud.signIn("alice@example.com");
    const { client: bob } = await cloud.signIn("bob@example.com");
    await alice.mutation("devices:register", { deviceId: "aliceMac", publicKey: "k", platform: "mac" });
    await alice.mutation("sync:push", { deviceId: "aliceMac", ops: ops("aliceMac", 2) });
    await alice.mutation("devices:putKeyEnvelope", { deviceId: "aliceMac", encEnvelope: "{}" });
    const pairing = await alice.mutation<{ sessionId: string; code: string }>("devices:startPairing", { initiatorDeviceId: "aliceMac" });
    const taskId = await alice.mutation<string>("tasks:create", {
      threadId: "thr_1",
      title: "Brief",
      instruction: "Summarise",
      schedule: JSON.stringify({ kind: "cron", expr: "0 8 * * *", tz: "UTC" }),
    });
    const { token } = await alice.mutation<{ token: string }>("shares:create", { title: "Mine", messages: [{ role: "user", text: "hi" }] });

    expect(await bob.query("devices:list")).toEqual([]);
    expect(await pull(bob, 0, "")).toEqual({ cursor: 0, ops: [] });
    expect(await bob.query("sync:head")).toBe(0);
    expect(await bob.query("devices:listKeyEnvelopes")).toEqual([]);
    expect(await bob.query("devices:getPairing", { sessionId: pairing.sessionId })).toBeNull();
    await expect(join(bob, pairing.code)).rejects.toThrow("pairing code not found");
    await expect(bob.mutation("devices:approvePairing", { sessionId: pairing.sessionId, deviceId: "aliceMac" })).rejects.toThrow("pairing session not found");
    await expect(bob.mutation("devices:cancelPairing", { sessionId: pairing.sessionId })).rejects.toThrow("pairing session not found");
    await expect(bob.mutation("devices:heartbeat", { deviceId: "aliceMac", accepting: true })).rejects.toThrow("not registered");
    expect(await bob.query("tasks:list")).toEqual([]);
    await expect(bob.mutation("tasks:pause", { taskId })).rejects.toThrow("task not found");
    await expect(bob.query("tasks:listRuns", { taskId })).rejects.toThrow("task not found");
    expect(await bob.query("shares:listMine")).toEqual([]);
    await expect(bob.mutation("shares:revoke", { token })).rejects.toThrow("share not found");

    // Alice's data is untouched by Bob's attempts.
    expect((await alice.query<Pairing>("devices:getPairing", { sessionId: pairing.sessionId })).status).toBe("pending");
    expect((await pull(alice, 0, "")).ops).toHaveLength(2);
    expect(await alice.query("shares:listMine")).toHaveLength(1);
  });
});
