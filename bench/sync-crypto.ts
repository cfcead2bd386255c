// Sealing and opening one sync record, in the app's web view and in Node, beside the same record made natively
// with libsodium (bench/peer/sync_record.c), in one run. A record costs two X25519 operations to seal and one
// to open, HKDF-SHA256, XChaCha20-Poly1305 and the base64url text; the native peer does the same work.
// The native peer also writes and reads the padded base64url text that ours returns. Prints microseconds per
// record on each side and the rate ratio (native time / ours), for one record at a time and per record in
// batches of 1,000 to one recipient (the figure the target binds). Nothing fails here.
//
//   bench/sync-crypto         (starts a virtual display for the web view when none is set)

import { spawnSync } from "node:child_process";
import { existsSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { bundleForPage } from "../host/tests/window/pages/bundle";
import { buildDir, runInWebView } from "./in-web-view";
import { x25519 } from "../web/node_modules/@noble/curves/ed25519.js";
import { decryptRecord, encryptRecord } from "../web/sync/crypto";
import { toBase64Url } from "../web/sync/base64url";
import { pageX25519 } from "../web/sync/x25519-choice";
import { loadAverage } from "./load-average.mjs";

const repo = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const TARGETS: Record<number, number> = { 1024: 0.25, 65536: 0.5 };
const SIZES = [1024, 65536];

/** The timing loop, as source text so that the web view runs the very same code as Node. */
const timingLoop = `async function timeRecords(c, sizes) {
  const secret = crypto.getRandomValues(new Uint8Array(32));
  const x = await c.pageX25519();
  const publicKey = c.toBase64Url(await x.publicKey(secret));
  const context = { table: "messages", rowId: "msg_00112233445566778899", kind: "put" };
  async function perCall(run) {
    for (let i = 0; i < 20; i++) await run();
    const samples = [];
    for (let round = 0; round < 7; round++) {
      let calls = 0;
      const start = performance.now();
      let elapsed = 0;
      while (elapsed < 250) { await run(); calls++; elapsed = performance.now() - start; }
      samples.push((elapsed * 1000) / calls);
    }
    samples.sort((a, b) => a - b);
    return samples[3];
  }
  // Batches of 1,000 records to one recipient, one after another as the sync engine seals and opens them.
  async function batches(data) {
    const seals = [];
    const opens = [];
    for (let round = 0; round < 3; round++) {
      const records = [];
      let start = performance.now();
      for (let i = 0; i < 1000; i++) records.push(await c.encryptRecord(publicKey, data, context));
      seals.push(performance.now() - start);
      start = performance.now();
      for (const record of records) await c.decryptRecord(secret, record, context);
      opens.push(performance.now() - start);
    }
    const mid = (list) => list.sort((a, b) => a - b)[1];
    // Milliseconds per 1,000 records read as microseconds per record.
    return { seal: mid(seals), open: mid(opens) };
  }
  const out = { kind: x.kind, rows: [] };
  for (const size of sizes) {
    const data = crypto.getRandomValues(new Uint8Array(size));
    const record = await c.encryptRecord(publicKey, data, context);
    out.rows.push({ what: "seal", size, us: await perCall(() => c.encryptRecord(publicKey, data, context)) });
    out.rows.push({ what: "open", size, us: await perCall(() => c.decryptRecord(secret, record, context)) });
    const batch = await batches(data);
    out.rows.push({ what: "seal-batch", size, us: batch.seal });
    out.rows.push({ what: "open-batch", size, us: batch.open });
  }
  return out;
}`;
type Timings = { kind: string; rows: { what: string; size: number; us: number }[] };
const timeRecords = (0, eval)(`(${timingLoop})`) as (c: unknown, sizes: number[]) => Promise<Timings>;

async function inWebView(): Promise<Timings> {
  const bundle = await bundleForPage(join(repo, "host/tests/window/pages/sync-crypto-entry.ts"), "morvoSyncCrypto");
  return runInWebView<Timings>(bundle, `(${timingLoop})(window.morvoSyncCrypto, ${JSON.stringify(SIZES)})`);
}

function native(): Map<string, number> {
  const run = spawnSync(join(buildDir, "morvo-sync-crypto-peer"), { encoding: "utf8" });
  if (run.status !== 0) throw new Error(`the native peer failed: ${run.stderr}`);
  const times = new Map<string, number>();
  for (const line of run.stdout.trim().split("\n")) {
    const [what, size, us] = line.split(" ");
    times.set(`${what} ${size}`, Number(us));
  }
  return times;
}

for (const program of ["morvo-ai-desktop", "morvo-sync-crypto-peer"]) {
  if (!existsSync(join(buildDir, program))) throw new Error(`${program} is missing: run scripts/build first`);
}
// Node checks the sealed record against the one implementation first, so the figures are of working code.
const probe = x25519.utils.randomSecretKey();
const probeRecord = await encryptRecord(toBase64Url(x25519.getPublicKey(probe)), new Uint8Array(3), { table: "t", rowId: "r", kind: "put" });
await decryptRecord(probe, probeRecord, { table: "t", rowId: "r", kind: "put" });

const peer = native();
const node = await timeRecords({ encryptRecord, decryptRecord, toBase64Url, pageX25519 }, SIZES);
const view = await inWebView();
const rows: string[][] = [["case", "native µs", "web view µs", "ratio", "target", "Node µs", "ratio"]];
for (const { what, size, us } of view.rows) {
  const base = peer.get(`${what} ${size}`)!;
  const nodeUs = node.rows.find((r) => r.what === what && r.size === size)!.us;
  const ratio = base / us;
  rows.push([
    `${what} ${size / 1024} KiB${what.endsWith("batch") ? " (1,000)" : ""}`,
    base.toFixed(1),
    us.toFixed(1),
    `${ratio.toFixed(2)}×`,
    `≥ ${TARGETS[size]} ${ratio >= TARGETS[size] ? "met" : "missed"}`,
    nodeUs.toFixed(1),
    `${(base / nodeUs).toFixed(2)}×`,
  ]);
}
const widths = rows[0].map((_, column) => Math.max(...rows.map((row) => row[column].length)));
for (const row of rows) console.log(row.map((cell, column) => cell.padEnd(widths[column])).join("  "));
console.log(`the table measured under ${loadAverage()}`);
console.log(`X25519 in the web view: ${view.kind}; in Node: ${node.kind}`);
