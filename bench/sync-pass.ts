// A full pass of 10,000 ops from device A to device B through the cloud stand-in, beside the bare
// transfer of the same ops in one run: (ours) A pushes its queue of 10,000 sealed and tagged ops, then
// B runs a whole pass (pull in pages, check every tag, apply, open every row, build the snapshot);
// (bare) plain HTTP calls push the same ops in the same batches to a fresh account and pull them back in
// the same pages, and B's key opens each payload once. Each side is timed alone on an account of its
// own, three times in alternating order; the medians and their ratio (ours / bare) are printed, and so is
// the time of B's next pass when nothing is new. Nothing fails here.
//
//   bench/sync-pass

import { copyFileSync } from "node:fs";
import { startCloudStandIn, type CloudStandIn } from "@/sync/testing/cloud-standin";
import { decryptRecord, type EncryptedRecord } from "@/sync/crypto";
import { createDeviceKey, type DeviceKey } from "@/sync/device-key";
import { pushBatches, toWire, type SyncOp, type WireOp } from "@/sync/sync-ops";
import { tempDatabase, TestDevice, trustEachOther } from "@/sync/testing/sync-test-device";

// A smoke run (MORVO_BENCH_SMOKE) only shows that the pass still runs.
const COUNT = process.env.MORVO_BENCH_SMOKE ? 300 : 10_000;
const ROUNDS = 3;
const TARGET = 1.5;
const PAGE = 200;

const facts = Array.from({ length: COUNT }, (_, i) => ({ id: `mem${String(i).padStart(6, "0")}`, text: `a remembered fact number ${i} `.repeat(4), enabled: true }));

let accounts = 0;
async function account(cloud: CloudStandIn) {
  accounts += 1;
  const { auth } = await cloud.signIn(`pass-${accounts}-${Date.now()}@example.com`);
  return () => auth.getToken();
}

/** A's store file with its queue of COUNT ops sealed and tagged for B, made once (sealing is slow). */
async function senderFile(cloud: CloudStandIn, a: DeviceKey, b: DeviceKey): Promise<{ file: string; ops: WireOp[] }> {
  const getToken = await account(cloud);
  const sender = await TestDevice.start({ address: cloud.url, getToken, key: a });
  const receiver = await TestDevice.start({ address: cloud.url, getToken, key: b });
  await trustEachOther(sender, receiver);
  receiver.close();
  await sender.sync.mirror.write([], facts, undefined, { removals: false });
  const ops = (await sender.sync.engine.store.listOutOps<SyncOp>()).map(toWire);
  sender.close();
  if (ops.length !== COUNT) throw new Error(`A queued ${ops.length} ops, not ${COUNT}`);
  return { file: sender.file, ops };
}

/** Ours: A pushes its queue, B runs a pass; answers [ms, ms of B's pass alone, ms of B's next pass with nothing new]. */
async function ours(cloud: CloudStandIn, a: DeviceKey, b: DeviceKey, senderDb: string): Promise<[number, number, number]> {
  const getToken = await account(cloud);
  const file = tempDatabase();
  copyFileSync(senderDb, file);
  const sender = await TestDevice.start({ address: cloud.url, getToken, key: a, file });
  const receiver = await TestDevice.start({ address: cloud.url, getToken, key: b });
  await trustEachOther(sender, receiver);
  const start = performance.now();
  await sender.sync.engine.sync();
  const pushed = performance.now();
  await receiver.pass();
  const ms = performance.now() - start;
  const passMs = performance.now() - pushed;
  if (receiver.state.memory.length !== COUNT) throw new Error(`B holds ${receiver.state.memory.length} facts, not ${COUNT}`);
  const again = performance.now();
  await receiver.pass();
  const idle = performance.now() - again;
  sender.close();
  receiver.close();
  return [ms, passMs, idle];
}

/** Bare: the same ops pushed and pulled over plain HTTP, and each payload opened once with B's key. */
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
  await call("mutation", "devices:register", { deviceId: a.deviceId, publicKey: a.publicKey, platform: "mac" });
  const start = performance.now();
  for (const batch of pushBatches(ops)) await call("mutation", "sync:push", { deviceId: a.deviceId, ops: batch });
  let opened = 0;
  for (let since = 0; ; ) {
    const page = (await call("query", "sync:pull", { since, excludeDeviceId: b.deviceId, limit: PAGE })) as { cursor: number; ops: WireOp[] };
    for (const op of page.ops) {
      const record = (JSON.parse(op.payloads!) as Record<string, EncryptedRecord>)[b.deviceId];
      await decryptRecord(b.secretKey, record, { table: op.table, rowId: op.rowId, kind: op.kind });
      opened += 1;
    }
    if (page.ops.length < PAGE) break;
    since = page.cursor;
  }
  const ms = performance.now() - start;
  if (opened !== COUNT) throw new Error(`the bare transfer opened ${opened} payloads, not ${COUNT}`);
  return ms;
}

const median = (list: number[]) => [...list].sort((x, y) => x - y)[Math.floor(list.length / 2)];

async function main() {
  const cloud = await startCloudStandIn();
  try {
    const a = createDeviceKey();
    const b = createDeviceKey();
    const sender = await senderFile(cloud, a, b);
    const oursMs: number[] = [];
    const idleMs: number[] = [];
    const passMs: number[] = [];
    const bareMs: number[] = [];
    for (let round = 0; round < ROUNDS; round++) {
      const runOurs = async () => {
        const [ms, pass, idle] = await ours(cloud, a, b, sender.file);
        oursMs.push(ms);
        passMs.push(pass);
        idleMs.push(idle);
      };
      const runBare = async () => void bareMs.push(await bare(cloud, a, b, sender.ops));
      if (round % 2 === 0) {
        await runOurs();
        await runBare();
      } else {
        await runBare();
        await runOurs();
      }
    }
    const [o, x] = [median(oursMs), median(bareMs)];
    console.log(`a pass of ${COUNT.toLocaleString("en")} ops from A to B through the stand-in: ours ${o.toFixed(0)} ms, bare transfer and opens ${x.toFixed(0)} ms, ratio ${(o / x).toFixed(2)} (target <= ${TARGET})`);
    console.log(`  of which B's pass: ${median(passMs).toFixed(0)} ms`);
    console.log(`B's next pass with nothing new: ${median(idleMs).toFixed(0)} ms`);
  } finally {
    await cloud.stop();
  }
}

await main();
