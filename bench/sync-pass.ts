// A full pass of N ops from device A to device B through the cloud stand-in, beside a bare peer doing the
// same work in one run, for N = 1,000, 10,000 and 100,000 (or the sizes given as arguments):
// (ours) A pushes its queue of N sealed and tagged ops, then B runs a whole pass (pull in pages, check
// every tag, read the row it may replace, apply, open every row, build the snapshot); (bare) plain HTTP
// calls push the same ops in the same batches to a fresh account and pull them back in the same pages,
// and for each op the bare peer checks B's tag, reads the stored row, opens B's payload once and stores
// the row, one transaction per page, on better-sqlite3 like ours. Each side is timed alone on an account
// of its own, in alternating order; the medians and their ratio (ours / bare) are printed. Printed too:
// B's next pass with nothing new (the idle pass) and, after B restarts on the same store, its session
// start and its first pass (which re-seals for its peer only rows that peer lacks). Nothing fails here.
//
// With --idle-only, each size is one device alone holding N rows it wrote itself (so the stand-in keeps
// only one copy of the ops): its idle pass and a restarted session's first pass are printed.
//
// With --three, B (holding A's N rows) also links a third device C: B's pass that first shares A's rows
// with C, and B's session start and first pass after a restart with both peers, are printed.
//
//   bench/sync-pass [--idle-only | --three] [N ...]

import { copyFileSync } from "node:fs";
import { hmac } from "@noble/hashes/hmac.js";
import { sha256 } from "@noble/hashes/sha2.js";
import { startCloudStandIn, type CloudStandIn } from "@/sync/testing/cloud-standin";
import { fromBase64Url } from "@/sync/base64url";
import { decryptRecord, opAuthMessage, pairwiseTagKey, sameBytes, type EncryptedRecord } from "@/sync/crypto";
import { createDeviceKey, type DeviceKey } from "@/sync/device-key";
import { nodeSqlBinding } from "@/sync/testing/node-sql-binding";
import { fromWire, pushBatches, toWire, type SyncOp, type WireOp } from "@/sync/sync-ops";
import { SyncStore } from "@/sync/sync-store";
import { tempDatabase, TestDevice, trustEachOther } from "@/sync/testing/sync-test-device";
import { MemoryStore } from "@/records/storage";
import { loadAverage } from "./load-average.mjs";

const IDLE_ONLY = process.argv.includes("--idle-only");
const THREE = process.argv.includes("--three");
const SIZES = process.argv.slice(2).map(Number).filter((n) => n > 0);
// A smoke run (MORVO_BENCH_SMOKE) only shows that the pass still runs.
const COUNTS = SIZES.length ? SIZES : process.env.MORVO_BENCH_SMOKE ? [300] : [1_000, 10_000, 100_000];
const ROUNDS = 3;
const TARGET = 1.5;
const PAGE = 200;

const factsOf = (count: number) =>
  Array.from({ length: count }, (_, i) => ({ id: `mem${String(i).padStart(6, "0")}`, text: `a remembered fact number ${i} `.repeat(4), enabled: true }));

let accounts = 0;
async function account(cloud: CloudStandIn) {
  accounts += 1;
  const { auth } = await cloud.signIn(`pass-${accounts}-${Date.now()}@example.com`);
  return () => auth.getToken();
}

/** A's store file with its queue of `count` ops sealed and tagged for B, made once per size (sealing is slow). */
async function senderFile(cloud: CloudStandIn, a: DeviceKey, b: DeviceKey, count: number): Promise<{ file: string; ops: WireOp[] }> {
  const getToken = await account(cloud);
  const sender = await TestDevice.start({ address: cloud.url, getToken, key: a });
  const receiver = await TestDevice.start({ address: cloud.url, getToken, key: b });
  await trustEachOther(sender, receiver);
  receiver.close();
  await sender.sync.mirror.write([], factsOf(count), undefined, { removals: false });
  const ops = (await sender.sync.engine.store.listOutOps<SyncOp>()).map(toWire);
  sender.close();
  if (ops.length !== count) throw new Error(`A queued ${ops.length} ops, not ${count}`);
  return { file: sender.file, ops };
}

interface OursTimes {
  ms: number;
  pass: number;
  idle: number;
  start: number;
  first: number;
}

async function ours(cloud: CloudStandIn, a: DeviceKey, b: DeviceKey, senderDb: string, count: number): Promise<OursTimes> {
  const getToken = await account(cloud);
  const file = tempDatabase();
  copyFileSync(senderDb, file);
  const sender = await TestDevice.start({ address: cloud.url, getToken, key: a, file });
  const trustStorage = new MemoryStore();
  const receiver = await TestDevice.start({ address: cloud.url, getToken, key: b, trustStorage });
  await trustEachOther(sender, receiver);
  const begin = performance.now();
  await sender.sync.engine.sync();
  const pushed = performance.now();
  await receiver.pass();
  const ms = performance.now() - begin;
  const pass = performance.now() - pushed;
  if (receiver.state.memory.length !== count) throw new Error(`B holds ${receiver.state.memory.length} facts, not ${count}`);
  await receiver.pass();
  const again = performance.now();
  await receiver.pass();
  const idle = performance.now() - again;
  receiver.close();

  // B starts again on the same store, as the page does at its next launch, and runs its first pass.
  const starting = performance.now();
  const restarted = await TestDevice.start({ address: cloud.url, getToken, key: b, file: receiver.file, trustStorage });
  const start = performance.now() - starting;
  restarted.state = receiver.state;
  const firstAt = performance.now();
  await restarted.pass();
  const first = performance.now() - firstAt;
  restarted.close();
  sender.close();
  return { ms, pass, idle, start, first };
}

/** Bare: the same ops pushed and pulled over plain HTTP; each tag checked, each row read, opened and stored. */
async function bare(cloud: CloudStandIn, a: DeviceKey, b: DeviceKey, ops: WireOp[]): Promise<number> {
  const token = await (await account(cloud))();
  const call = async (kind: string, path: string, args: unknown) => {
    const response = await fetch(`${cloud.url}/api/${kind}`, {
      method: "POST",
      headers: { "content-type": "application/json", authorization: `Bearer ${token}` },
      body: JSON.stringify({ path, args }),
    });
    const answer = await response.json();
    if (answer.status !== "success") throw new Error(`${path}: ${answer.errorMessage}`);
    return answer.value;
  };
  const binding = nodeSqlBinding(tempDatabase());
  await new SyncStore("sqlite:vuri-sync.db", async () => binding).init();
  const read = binding.db.prepare("SELECT rev, origin FROM memories WHERE id = ?");
  const upsert = binding.db.prepare(
    "INSERT INTO memories (id, data, rev, origin, deleted, updatedAt) VALUES (?, ?, ?, ?, 0, ?) ON CONFLICT(id) DO UPDATE SET data=excluded.data, rev=excluded.rev, origin=excluded.origin, updatedAt=excluded.updatedAt",
  );
  await call("mutation", "devices:register", { deviceId: a.deviceId, publicKey: a.publicKey, platform: "mac" });
  const start = performance.now();
  const tagKey = await pairwiseTagKey(b.secretKey, a.publicKey);
  for (const batch of pushBatches(ops)) await call("mutation", "sync:push", { deviceId: a.deviceId, ops: batch });
  let stored = 0;
  for (let since = 0; ; ) {
    const page = (await call("query", "sync:pull", { since, excludeDeviceId: b.deviceId, limit: PAGE })) as { cursor: number; ops: unknown[] };
    const rows: [string, string, number, string, number][] = [];
    for (const raw of page.ops) {
      const op = fromWire(raw)!;
      const record = (op.payloads as Record<string, EncryptedRecord>)[b.deviceId];
      if (!sameBytes(fromBase64Url(op.auth[b.deviceId]), hmac(sha256, tagKey, opAuthMessage(op, record)))) throw new Error("bad tag");
      const existing = read.get(op.rowId) as { rev: number; origin: string } | undefined;
      if (existing && existing.rev >= op.rev) continue;
      await decryptRecord(b.secretKey, record, { table: op.table, rowId: op.rowId, kind: op.kind });
      rows.push([op.rowId, JSON.stringify({ [b.deviceId]: record }), op.rev, op.deviceId, op.ts]);
    }
    binding.db.transaction(() => {
      for (const row of rows) upsert.run(...row);
    })();
    stored += rows.length;
    if (page.ops.length < PAGE) break;
    since = page.cursor;
  }
  const ms = performance.now() - start;
  binding.close();
  if (stored !== ops.length) throw new Error(`the bare peer stored ${stored} rows, not ${ops.length}`);
  return ms;
}

const median = (list: number[]) => [...list].sort((x, y) => x - y)[Math.floor(list.length / 2)];

/** One device with `count` rows of its own: medians of its idle passes, and its restart and first pass. */
async function alone(cloud: CloudStandIn, count: number): Promise<{ idle: number; start: number; first: number }> {
  const getToken = await account(cloud);
  const trustStorage = new MemoryStore();
  const device = await TestDevice.start({ address: cloud.url, getToken, trustStorage });
  // Written in slices with a pass after each: one pass of 100k writes leaves the connection idle for longer
  // than the stand-in keeps it, and the pass after that would meet a closed socket.
  const facts = factsOf(count);
  for (let written = 0; written < count; ) {
    written = Math.min(count, written + 10_000);
    device.state = { ...device.state, memory: facts.slice(0, written) };
    await device.pass();
  }
  await device.pass();
  const idle: number[] = [];
  for (let round = 0; round < ROUNDS; round++) {
    const begin = performance.now();
    await device.pass();
    idle.push(performance.now() - begin);
  }
  device.close();
  const starting = performance.now();
  const restarted = await TestDevice.start({ address: cloud.url, getToken, key: device.key, file: device.file, trustStorage });
  const start = performance.now() - starting;
  restarted.state = device.state;
  const firstAt = performance.now();
  await restarted.pass();
  const first = performance.now() - firstAt;
  restarted.close();
  return { idle: median(idle), start, first };
}

/** B holds A's `count` rows, then links C; its sharing pass and its restart with two peers are timed. */
async function threeDevices(cloud: CloudStandIn, count: number): Promise<{ share: number; start: number; first: number }> {
  const a = createDeviceKey();
  const b = createDeviceKey();
  const sender = await senderFile(cloud, a, b, count);
  const getToken = await account(cloud);
  const file = tempDatabase();
  copyFileSync(sender.file, file);
  const deviceA = await TestDevice.start({ address: cloud.url, getToken, key: a, file });
  const trustStorage = new MemoryStore();
  const deviceB = await TestDevice.start({ address: cloud.url, getToken, key: b, trustStorage });
  await trustEachOther(deviceA, deviceB);
  await deviceA.sync.engine.sync();
  await deviceB.pass();
  await deviceB.pass();
  const deviceC = await TestDevice.start({ address: cloud.url, getToken });
  await trustEachOther(deviceB, deviceC);
  const sharing = performance.now();
  await deviceB.pass();
  const share = performance.now() - sharing;
  deviceB.close();
  const starting = performance.now();
  const restarted = await TestDevice.start({ address: cloud.url, getToken, key: b, file: deviceB.file, trustStorage });
  const start = performance.now() - starting;
  restarted.state = deviceB.state;
  const firstAt = performance.now();
  await restarted.pass();
  const first = performance.now() - firstAt;
  if (restarted.state.memory.length !== count) throw new Error(`B holds ${restarted.state.memory.length} facts, not ${count}`);
  for (const device of [restarted, deviceA, deviceC]) device.close();
  return { share, start, first };
}

async function main() {
  const cloud = await startCloudStandIn();
  const idleBySize = new Map<number, number>();
  try {
    if (THREE) {
      for (const count of COUNTS) {
        const { share, start, first } = await threeDevices(cloud, count);
        const n = count.toLocaleString("en");
        console.log(`B with A's ${n} rows links C: the pass that shares them with C ${share.toFixed(0)} ms; restarted with peers A and C: session start ${start.toFixed(0)} ms, first pass ${first.toFixed(0)} ms (${loadAverage()})`);
      }
      return;
    }
    for (const count of IDLE_ONLY ? COUNTS : []) {
      const { idle, start, first } = await alone(cloud, count);
      const n = count.toLocaleString("en");
      console.log(`one device, ${n} rows of its own: idle pass ${idle.toFixed(1)} ms; restarted: session start ${start.toFixed(0)} ms, first pass ${first.toFixed(0)} ms (${loadAverage()})`);
      idleBySize.set(count, idle);
    }
    for (const count of IDLE_ONLY ? [] : COUNTS) {
      const a = createDeviceKey();
      const b = createDeviceKey();
      const sender = await senderFile(cloud, a, b, count);
      const times: OursTimes[] = [];
      const bareMs: number[] = [];
      for (let round = 0; round < ROUNDS; round++) {
        const runOurs = async () => void times.push(await ours(cloud, a, b, sender.file, count));
        const runBare = async () => void bareMs.push(await bare(cloud, a, b, sender.ops));
        if (round % 2 === 0) {
          await runOurs();
          await runBare();
        } else {
          await runBare();
          await runOurs();
        }
      }
      const pick = (field: keyof OursTimes) => median(times.map((t) => t[field]));
      const [o, x] = [pick("ms"), median(bareMs)];
      const n = count.toLocaleString("en");
      console.log(`a pass of ${n} ops from A to B through the stand-in: ours ${o.toFixed(0)} ms, bare peer ${x.toFixed(0)} ms, ratio ${(o / x).toFixed(2)} (target <= ${TARGET}; ${loadAverage()})`);
      console.log(`  of which B's pass: ${pick("pass").toFixed(0)} ms (${loadAverage()})`);
      console.log(`  B's next pass with nothing new, ${n} rows: ${pick("idle").toFixed(1)} ms (${loadAverage()})`);
      console.log(`  B restarted on ${n} rows: session start ${pick("start").toFixed(0)} ms, first pass ${pick("first").toFixed(0)} ms (${loadAverage()})`);
      idleBySize.set(count, pick("idle"));
    }
    const smallest = idleBySize.get(Math.min(...idleBySize.keys()))!;
    for (const [count, idle] of idleBySize) {
      console.log(`idle pass at ${count.toLocaleString("en")} rows: ${idle.toFixed(1)} ms, ${(idle / smallest).toFixed(2)}x the smallest size (target <= 50 ms at 100,000 and <= 3x; ${loadAverage()})`);
    }
  } finally {
    await cloud.stop();
  }
}

await main();
