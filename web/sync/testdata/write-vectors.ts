// Writes sync-crypto-vectors.json: fixed keys, ephemeral keys and nonces with the records, tag messages, tags
// and fingerprints they must give. The file is what another implementation of the sync format (the phone
// application's) has to match; crypto-golden.test.ts holds this code to it. Every input is derived from a
// fixed text, so running this again writes the same file unless the format itself changed.
//
//   cd web && npx jiti sync/testdata/write-vectors.ts

import { writeFileSync } from "node:fs";
import { x25519 } from "@noble/curves/ed25519.js";
import { sha256 } from "@noble/hashes/sha2.js";
import { toBase64Url } from "../base64url";
import {
  encryptRecord,
  keyFingerprint,
  opAuthMessage,
  pairwiseTagKey,
  recordKey,
  sharedSecret,
  signOp,
  type EncryptedRecord,
  type RecordContext,
  type TaggedOpFields,
} from "../crypto";
import { SYNC_LABELS } from "../labels";

const utf8 = new TextEncoder();
const fixed = (seed: string) => sha256(utf8.encode(seed));

function device(name: string) {
  const secretKey = fixed(`morvo golden vectors: device ${name}`);
  return { name, secretKey: toBase64Url(secretKey), publicKey: toBase64Url(x25519.getPublicKey(secretKey)), raw: secretKey };
}

const devices = { mac: device("mac"), phone: device("phone"), laptop: device("laptop") };
type DeviceName = keyof typeof devices;

async function sealed(recipient: DeviceName, ephemeralSeed: string, nonceSeed: string, context: RecordContext, plaintext: string) {
  const ephemeralSecretKey = fixed(ephemeralSeed);
  const nonce = fixed(nonceSeed).slice(0, 24);
  const given = [ephemeralSecretKey, nonce];
  const record = await encryptRecord(devices[recipient].publicKey, utf8.encode(plaintext), context, {
    random: (length) => {
      const next = given.shift();
      if (!next || next.length !== length) throw new Error("unexpected random request");
      return next;
    },
  });
  const ephemeralPublicKey = x25519.getPublicKey(ephemeralSecretKey);
  const shared = await sharedSecret(ephemeralSecretKey, x25519.getPublicKey(devices[recipient].raw));
  return {
    recipient,
    context,
    plaintext,
    ephemeralSecretKey: toBase64Url(ephemeralSecretKey),
    nonce: toBase64Url(nonce),
    ephemeralPublicKey: toBase64Url(ephemeralPublicKey),
    sharedSecret: toBase64Url(shared),
    recordKey: toBase64Url(recordKey(shared, ephemeralPublicKey)),
    associatedData: `1|${context.table}|${context.rowId}|${context.kind}`,
    record,
  };
}

const records: Awaited<ReturnType<typeof sealed>>[] = await Promise.all([
  sealed("phone", "eph 1", "nonce 1", { table: "threads", rowId: "thr_0123456789abcdef0123", kind: "put" },
    '{"id":"thr_0123456789abcdef0123","title":"New chat","updatedAt":1765000000000}'),
  sealed("mac", "eph 2", "nonce 2", { table: "messages", rowId: "msg_00112233445566778899", kind: "put" },
    '{"id":"msg_00112233445566778899","role":"user","text":"Café ☕ — 東京 🚀","createdAt":1765000000001,"threadId":"thr_0123456789abcdef0123"}'),
  sealed("laptop", "eph 3", "nonce 3", { table: "memories", rowId: "mem_1", kind: "put" }, "{}"),
  sealed("phone", "eph 4", "nonce 4", { table: "projectFiles", rowId: "pf_7", kind: "put" },
    JSON.stringify({ id: "pf_7", name: "notes.md", text: "line of project notes\n".repeat(12) })),
]);
// The same thread row sealed for the sending Mac itself, as every operation carries one payload per device.
records.push(await sealed("mac", "eph 5", "nonce 5", records[0].context, records[0].plaintext));

async function tagged(sender: DeviceName, receiver: DeviceName, op: TaggedOpFields & { ts: number }, payload: EncryptedRecord | null) {
  const message = opAuthMessage(op, payload);
  return {
    sender,
    receiver,
    op,
    payload,
    message: new TextDecoder().decode(message),
    tagKey: toBase64Url(await pairwiseTagKey(devices[sender].raw, devices[receiver].publicKey)),
    tag: await signOp(devices[sender].raw, devices[receiver].publicKey, message),
  };
}

const macDeviceId = toBase64Url(fixed("morvo golden vectors: device id mac").slice(0, 8));
const putOp = {
  id: `${macDeviceId}:threads:thr_0123456789abcdef0123:7`,
  deviceId: macDeviceId,
  table: "threads",
  rowId: "thr_0123456789abcdef0123",
  kind: "put",
  rev: 7,
  ts: 1765000000123,
};
const delOp = {
  id: "AAECAwQFBgc=:messages:msg_00112233445566778899:12",
  deviceId: "AAECAwQFBgc=",
  table: "messages",
  rowId: "msg_00112233445566778899",
  kind: "del",
  rev: 12,
  ts: 1765000000456,
};

const operations = await Promise.all([
  tagged("mac", "phone", putOp, records[0].record),
  tagged("mac", "mac", putOp, records[4].record),
  tagged("phone", "mac", delOp, null),
]);

// A key whose digest has a zero byte and a leading zero digit, so that dropped zeros would show.
function keyWithZeros() {
  for (let n = 0; ; n++) {
    const publicKey = toBase64Url(x25519.getPublicKey(fixed(`fingerprint ${n}`)));
    const fingerprint = keyFingerprint(publicKey);
    const hex = fingerprint.replaceAll("-", "");
    if (hex[0] === "0" && /^(..)*00/.test(hex)) return { publicKey, fingerprint };
  }
}

const fingerprints = [
  ...Object.values(devices).map(({ publicKey }) => ({ publicKey, fingerprint: keyFingerprint(publicKey) })),
  keyWithZeros(),
];

const refusals = [
  {
    why: "ephemeral key of low order (all-zero shared secret)",
    recipient: "mac",
    context: records[1].context,
    record: { ...records[1].record, epk: toBase64Url(new Uint8Array(32)) },
    error: "decryption failed: wrong key or tampered record",
  },
  {
    why: "record moved to another row",
    recipient: "phone",
    context: { ...records[0].context, rowId: "thr_ffffffffffffffffffff" },
    record: records[0].record,
    error: "decryption failed: wrong key or tampered record",
  },
  {
    why: "unknown record version",
    recipient: "phone",
    context: records[0].context,
    record: { ...records[0].record, v: 2 },
    error: "unsupported record version 2",
  },
];

const file = {
  about:
    "Sync format vectors. Binary values are padded base64url; texts are UTF-8. Each record was sealed with " +
    "the given ephemeral secret key and nonce; each message is the tag message of the op for the receiver; " +
    "each tag is made by the sender's secret key and the receiver's public key.",
  labels: SYNC_LABELS,
  devices: Object.values(devices).map(({ name, secretKey, publicKey }) => ({ name, secretKey, publicKey })),
  records,
  operations,
  fingerprints,
  refusals,
};

writeFileSync(new URL("./sync-crypto-vectors.json", import.meta.url), `${JSON.stringify(file, null, 2)}\n`);
