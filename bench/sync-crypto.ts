// Sealing and opening sync records against the bare XChaCha20-Poly1305 primitive on the same data, in the
// same run. A sealed record costs the AEAD plus its key agreement (two X25519 operations to seal, one to
// open), the key derivation and the base64url text; the ratio shows what that adds per record size.
//
//   bench/sync-crypto            (or: cd web && npx jiti ../bench/sync-crypto.ts)

import { x25519 } from "../web/node_modules/@noble/curves/ed25519.js";
import { xchacha20poly1305 } from "../web/node_modules/@noble/ciphers/chacha.js";
import { randomBytes } from "../web/node_modules/@noble/ciphers/utils.js";
import { decryptRecord, encryptRecord } from "../web/sync/crypto";

const TARGET = 0.8;
const ROUNDS = 7;
const ROUND_MS = 250;

/** Median time per call in microseconds, over rounds that each run for about ROUND_MS. */
function timePerCall(run: () => unknown): number {
  for (let i = 0; i < 20; i++) run();
  const samples: number[] = [];
  for (let round = 0; round < ROUNDS; round++) {
    let calls = 0;
    const start = performance.now();
    let elapsed = 0;
    while (elapsed < ROUND_MS) {
      run();
      calls++;
      elapsed = performance.now() - start;
    }
    samples.push((elapsed * 1000) / calls);
  }
  samples.sort((a, b) => a - b);
  return samples[Math.floor(samples.length / 2)];
}

const secretKey = x25519.utils.randomSecretKey();
const publicKey = Buffer.from(x25519.getPublicKey(secretKey)).toString("base64url") + "=";
const context = { table: "messages", rowId: "msg_00112233445566778899", kind: "put" };
const aad = new TextEncoder().encode(`1|${context.table}|${context.rowId}|${context.kind}`);
const key = randomBytes(32);

const rows: string[][] = [["case", "bare AEAD µs", "sync record µs", "ratio (bare/ours)", `target ≥ ${TARGET}`]];
for (const size of [1024, 64 * 1024]) {
  const data = randomBytes(size);
  const nonce = randomBytes(24);
  const sealedBare = xchacha20poly1305(key, nonce, aad).encrypt(data);
  const record = encryptRecord(publicKey, data, context);

  const bareSeal = timePerCall(() => xchacha20poly1305(key, randomBytes(24), aad).encrypt(data));
  const oursSeal = timePerCall(() => encryptRecord(publicKey, data, context));
  const bareOpen = timePerCall(() => xchacha20poly1305(key, nonce, aad).decrypt(sealedBare));
  const oursOpen = timePerCall(() => decryptRecord(secretKey, record, context));

  for (const [what, bare, ours] of [["seal", bareSeal, oursSeal], ["open", bareOpen, oursOpen]] as const) {
    const ratio = bare / ours;
    rows.push([`${what} ${size / 1024} KiB`, bare.toFixed(1), ours.toFixed(1), `${ratio.toFixed(2)}×`, ratio >= TARGET ? "met" : "missed"]);
  }
}

const widths = rows[0].map((_, column) => Math.max(...rows.map((row) => row[column].length)));
for (const row of rows) console.log(row.map((cell, column) => cell.padEnd(widths[column])).join("  "));
