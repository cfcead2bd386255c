// The sync store's two heavy loops on better-sqlite3 in Node, each beside a bare loop doing the same work
// in one run: (1) a mirror write of 10,000 rows with one peer beside a loop that seals the same values for
// the same two devices and upserts row and op in one transaction; (2) 10,000 pulled ops applied (pages of
// 200, each in one transaction) beside a bare loop that, as ours must, checks each op's tag for the
// receiver, reads the row it may replace and upserts it. Sealing stays on both sides of
// (1): a seal costs two X25519, far more than an upsert. Prints rows/s of each side and the ratio
// (ours / bare). Nothing fails here.
//
//   bench/sync-store

import { createDeviceKey } from "@/sync/device-key";
import { hmac } from "@noble/hashes/hmac.js";
import { sha256 } from "@noble/hashes/sha2.js";
import { fromBase64Url } from "@/sync/base64url";
import { encryptRecord, opAuthMessage, pairwiseTagKey, sameBytes } from "@/sync/crypto";
import { nodeSqlBinding } from "@/sync/testing/node-sql-binding";
import { SyncEngine } from "@/sync/sync-engine";
import { SyncMirror } from "@/sync/sync-mirror";
import type { SyncOp } from "@/sync/sync-ops";
import type { SyncServerAdapter } from "@/sync/sync-server";
import { SyncStore } from "@/sync/sync-store";
import { tempDatabase } from "@/sync/testing/sync-test-device";
import { loadAverage } from "./load-average.mjs";

// A smoke run (MORVO_BENCH_SMOKE) only shows that both sides still run.
const COUNT = process.env.MORVO_BENCH_SMOKE ? 500 : 10_000;
const TARGET = 0.25;
const utf8 = new TextEncoder();

const facts = Array.from({ length: COUNT }, (_, i) => ({ id: `mem${String(i).padStart(6, "0")}`, text: `a remembered fact number ${i} `.repeat(4), enabled: true }));

// The engine's backend is never called in these loops.
const offline = {} as SyncServerAdapter;

function engineFor(key = createDeviceKey(), peers: [string, string][] = []) {
  const binding = nodeSqlBinding(tempDatabase());
  const store = new SyncStore("sqlite:vuri-sync.db", async () => binding);
  const engine = new SyncEngine({ deviceId: key.deviceId, secretKey: key.secretKey, store, server: offline, isTrusted: () => true });
  engine.setOwnPublicKey(key.publicKey);
  for (const [id, publicKey] of peers) engine.addPeer(id, publicKey);
  return { engine, store, binding, key };
}

async function oursWrite(peer: ReturnType<typeof createDeviceKey>) {
  const { engine, store, binding } = engineFor(undefined, [[peer.deviceId, peer.publicKey]]);
  await store.init();
  const mirror = new SyncMirror(engine);
  const start = performance.now();
  await mirror.write([], facts, undefined, { removals: false });
  const ms = performance.now() - start;
  binding.close();
  return ms;
}

async function bareWrite(peer: ReturnType<typeof createDeviceKey>) {
  const own = createDeviceKey();
  const binding = nodeSqlBinding(tempDatabase());
  const store = new SyncStore("sqlite:vuri-sync.db", async () => binding);
  await store.init();
  const db = binding.db;
  const row = db.prepare("INSERT INTO memories (id, data, rev, origin, deleted, updatedAt) VALUES (?, ?, ?, ?, 0, ?) ON CONFLICT(id) DO UPDATE SET data=excluded.data, rev=excluded.rev");
  const op = db.prepare("INSERT INTO outgoing_ops (id, op) VALUES (?, ?) ON CONFLICT(id) DO UPDATE SET op=excluded.op");
  const both = db.transaction((id: string, data: string, rev: number) => {
    row.run(id, data, rev, own.deviceId, Date.now());
    op.run(`${own.deviceId}:memories:${id}:${rev}`, data);
  });
  const start = performance.now();
  let rev = 0;
  for (const fact of facts) {
    const plaintext = utf8.encode(JSON.stringify(fact));
    const context = { table: "memories", rowId: fact.id, kind: "put" };
    const data = JSON.stringify({ [own.deviceId]: await encryptRecord(own.publicKey, plaintext, context), [peer.deviceId]: await encryptRecord(peer.publicKey, plaintext, context) });
    both(fact.id, data, ++rev);
  }
  const ms = performance.now() - start;
  binding.close();
  return ms;
}

const PAGE = 200;
const pages = <T,>(list: T[]) => Array.from({ length: Math.ceil(list.length / PAGE) }, (_, i) => list.slice(i * PAGE, (i + 1) * PAGE));

/** Applies 10,000 ops sealed and tagged for the receiver by a peer it trusts; answers [ours, bare] in ms. */
async function applies(): Promise<[number, number]> {
  const receiver = createDeviceKey();
  const sender = engineFor(undefined, [[receiver.deviceId, receiver.publicKey]]);
  await sender.store.init();
  await new SyncMirror(sender.engine).write([], facts, undefined, { removals: false });
  const ops = await sender.store.listOutOps<SyncOp>();
  sender.binding.close();

  const ours = engineFor(receiver, [[sender.key.deviceId, sender.key.publicKey]]);
  await ours.store.init();
  let start = performance.now();
  for (const page of pages(ops)) {
    await ours.store.transaction(async () => {
      for (const op of page) await ours.engine.applyRemote(op);
    });
  }
  const oursMs = performance.now() - start;
  const applied = (await ours.store.listRows("memories")).length;
  ours.binding.close();
  if (applied !== COUNT) throw new Error(`only ${applied} of ${COUNT} ops were applied`);

  const bare = nodeSqlBinding(tempDatabase());
  await new SyncStore("sqlite:vuri-sync.db", async () => bare).init();
  const upsert = bare.db.prepare("INSERT INTO memories (id, data, rev, origin, deleted, updatedAt) VALUES (?, ?, ?, ?, 0, ?) ON CONFLICT(id) DO UPDATE SET data=excluded.data, rev=excluded.rev, origin=excluded.origin, updatedAt=excluded.updatedAt");
  const read = bare.db.prepare("SELECT rev, origin FROM memories WHERE id = ?");
  const tagKey = await pairwiseTagKey(receiver.secretKey, sender.key.publicKey);
  let stored = 0;
  const page = bare.db.transaction((list: SyncOp[]) => {
    for (const op of list) {
      const payload = op.payloads?.[receiver.deviceId] ?? null;
      if (!sameBytes(fromBase64Url(op.auth[receiver.deviceId]), hmac(sha256, tagKey, opAuthMessage(op, payload)))) continue;
      const existing = read.get(op.rowId) as { rev: number; origin: string } | undefined;
      if (existing && (existing.rev > op.rev || (existing.rev === op.rev && existing.origin >= op.deviceId))) continue;
      upsert.run(op.rowId, JSON.stringify({ [receiver.deviceId]: payload }), op.rev, op.deviceId, op.ts);
      stored += 1;
    }
  });
  start = performance.now();
  for (const list of pages(ops)) page(list);
  const bareMs = performance.now() - start;
  bare.close();
  if (stored !== COUNT) throw new Error(`the bare loop stored ${stored} of ${COUNT} rows`);
  return [oursMs, bareMs];
}

async function main() {
  const peer = createDeviceKey();
  const rate = (ms: number) => Math.round((COUNT / ms) * 1000);
  const report = (what: string, ours: number, bare: number) =>
    console.log(`${what}: ours ${rate(ours)} rows/s, bare ${rate(bare)} rows/s, ratio ${(bare / ours).toFixed(2)} (target >= ${TARGET}; ${loadAverage()})`);
  report(`mirror write of ${COUNT.toLocaleString("en")} rows, one peer`, await oursWrite(peer), await bareWrite(peer));
  const [ours, bare] = await applies();
  report(`${COUNT.toLocaleString("en")} pulled ops applied`, ours, bare);
}

await main();
