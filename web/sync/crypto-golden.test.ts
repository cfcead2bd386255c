// The committed vectors are the sync format's reference for every other implementation. This holds the
// page's code to them in both directions, and re-derives every value with Node's OpenSSL primitives from
// the written algorithm, so that a mistake shared by the code and the vectors (a misused library call, a
// swapped salt and info) shows up as a mismatch with a second implementation.

import { createCipheriv, createHash, createHmac, createPrivateKey, createPublicKey, diffieHellman, hkdfSync } from "node:crypto";
import { readFileSync } from "node:fs";
import { x25519 } from "@noble/curves/ed25519.js";
import { describe, expect, it } from "vitest";
import { fromBase64Url, toBase64Url } from "./base64url";
import {
  decryptRecord,
  encryptRecord,
  keyFingerprint,
  opAuthMessage,
  pairwiseTagKey,
  signOp,
  verifyOpTag,
  type EncryptedRecord,
  type RecordContext,
  type TaggedOpFields,
} from "./crypto";
import { JAVASCRIPT_X25519, platformX25519 } from "./x25519";
import { sodiumX25519 } from "./x25519-sodium";
import { SYNC_LABELS } from "./labels";

interface Vectors {
  labels: typeof SYNC_LABELS;
  devices: { name: string; secretKey: string; publicKey: string }[];
  records: {
    recipient: string;
    context: RecordContext;
    plaintext: string;
    ephemeralSecretKey: string;
    nonce: string;
    ephemeralPublicKey: string;
    sharedSecret: string;
    recordKey: string;
    associatedData: string;
    record: EncryptedRecord;
  }[];
  operations: {
    sender: string;
    receiver: string;
    op: TaggedOpFields & { ts: number };
    payload: EncryptedRecord | null;
    message: string;
    tagKey: string;
    tag: string;
  }[];
  fingerprints: { publicKey: string; fingerprint: string }[];
  refusals: { why: string; recipient: string; context: RecordContext; record: EncryptedRecord; error: string }[];
}

const vectors: Vectors = JSON.parse(readFileSync(new URL("./testdata/sync-crypto-vectors.json", import.meta.url), "utf8"));
const utf8 = new TextEncoder();
const device = (name: string) => {
  const found = vectors.devices.find((d) => d.name === name);
  if (!found) throw new Error(`no device ${name} in the vectors`);
  return { secretKey: fromBase64Url(found.secretKey), publicKey: found.publicKey };
};
const bytes = (value: string) => Buffer.from(fromBase64Url(value));

/** A random source that hands out exactly the given values, in order, and fails on anything else. */
function replay(...values: Uint8Array[]) {
  return (length: number) => {
    const next = values.shift();
    if (!next || next.length !== length) throw new Error(`unexpected request for ${length} random bytes`);
    return next;
  };
}

// ---- the second implementation: OpenSSL through node:crypto --------------------------------------------

function opensslX25519(secretKey: Buffer, publicKey: Buffer): Buffer {
  const privateKey = createPrivateKey({
    key: Buffer.concat([Buffer.from("302e020100300506032b656e04220420", "hex"), secretKey]),
    format: "der",
    type: "pkcs8",
  });
  const peer = createPublicKey({
    key: Buffer.concat([Buffer.from("302a300506032b656e032100", "hex"), publicKey]),
    format: "der",
    type: "spki",
  });
  return diffieHellman({ privateKey, publicKey: peer });
}

function opensslPublicKey(secretKey: Buffer): Buffer {
  const privateKey = createPrivateKey({
    key: Buffer.concat([Buffer.from("302e020100300506032b656e04220420", "hex"), secretKey]),
    format: "der",
    type: "pkcs8",
  });
  return createPublicKey(privateKey).export({ format: "der", type: "spki" }).subarray(-32);
}

// HChaCha20 (draft-irtf-cfrg-xchacha): the subkey that turns ChaCha20-Poly1305 into XChaCha20-Poly1305.
function hchacha20(key: Buffer, nonce16: Buffer): Buffer {
  const s = new Uint32Array(16);
  s.set([0x61707865, 0x3320646e, 0x79622d32, 0x6b206574]);
  for (let i = 0; i < 8; i++) s[4 + i] = key.readUInt32LE(i * 4);
  for (let i = 0; i < 4; i++) s[12 + i] = nonce16.readUInt32LE(i * 4);
  const rotl = (v: number, n: number) => (v << n) | (v >>> (32 - n));
  const quarter = (a: number, b: number, c: number, d: number) => {
    s[a] += s[b]; s[d] = rotl(s[d] ^ s[a], 16);
    s[c] += s[d]; s[b] = rotl(s[b] ^ s[c], 12);
    s[a] += s[b]; s[d] = rotl(s[d] ^ s[a], 8);
    s[c] += s[d]; s[b] = rotl(s[b] ^ s[c], 7);
  };
  for (let round = 0; round < 10; round++) {
    quarter(0, 4, 8, 12); quarter(1, 5, 9, 13); quarter(2, 6, 10, 14); quarter(3, 7, 11, 15);
    quarter(0, 5, 10, 15); quarter(1, 6, 11, 12); quarter(2, 7, 8, 13); quarter(3, 4, 9, 14);
  }
  const out = Buffer.alloc(32);
  [0, 1, 2, 3, 12, 13, 14, 15].forEach((word, i) => out.writeUInt32LE(s[word], i * 4));
  return out;
}

function opensslXChaChaSeal(key: Buffer, nonce: Buffer, aad: Buffer, plaintext: Buffer): Buffer {
  const cipher = createCipheriv(
    "chacha20-poly1305",
    hchacha20(key, nonce.subarray(0, 16)),
    Buffer.concat([Buffer.alloc(4), nonce.subarray(16)]),
    { authTagLength: 16 },
  );
  cipher.setAAD(aad, { plaintextLength: plaintext.length });
  return Buffer.concat([cipher.update(plaintext), cipher.final(), cipher.getAuthTag()]);
}

const opensslHkdf = (ikm: Buffer, salt: Buffer, info: string) => Buffer.from(hkdfSync("sha256", ikm, salt, info, 32));

// ---------------------------------------------------------------------------------------------------------

const webAssembly = await sodiumX25519();
if (!webAssembly) throw new Error("libsodium's WebAssembly build did not load");

const backends = [
  ["JavaScript X25519", JAVASCRIPT_X25519],
  ["the platform's X25519", platformX25519(crypto.subtle)],
  ["libsodium's whole records", webAssembly],
] as const;

describe("golden sync vectors", () => {
  it("were made with this build's labels, which have the protocol's lengths and are ASCII", () => {
    expect(vectors.labels).toEqual({ ...SYNC_LABELS });
    expect([SYNC_LABELS.record.length, SYNC_LABELS.operation.length, SYNC_LABELS.operationKey.length]).toEqual([14, 10, 15]);
    for (const label of Object.values(SYNC_LABELS)) expect(label).toMatch(/^[\x21-\x7e]+$/);
  });

  it("hold device keys whose public halves match their secret ones", () => {
    for (const { secretKey, publicKey } of vectors.devices) {
      expect(toBase64Url(x25519.getPublicKey(fromBase64Url(secretKey)))).toBe(publicKey);
      expect(toBase64Url(opensslPublicKey(bytes(secretKey)))).toBe(publicKey);
    }
  });

  describe.each(vectors.records.map((v) => [`${v.context.table} for ${v.recipient}`, v] as const))("record %s", (_, v) => {
    const recipient = device(v.recipient);

    it.each(backends)("is what sealing the plaintext with the given ephemeral key and nonce gives (%s)", async (_, x25519) => {
      const record = await encryptRecord(recipient.publicKey, utf8.encode(v.plaintext), v.context, {
        random: replay(fromBase64Url(v.ephemeralSecretKey), fromBase64Url(v.nonce)),
        labels: vectors.labels,
        x25519,
      });
      expect(record).toEqual(v.record);
    });

    it.each(backends)("opens to the plaintext with the recipient's secret key (%s)", async (_, x25519) => {
      const opened = await decryptRecord(recipient.secretKey, v.record, v.context, { labels: vectors.labels, x25519 });
      expect(new TextDecoder().decode(opened)).toBe(v.plaintext);
    });

    it("is reproduced step by step by a second implementation", () => {
      const ephemeralPublic = opensslPublicKey(bytes(v.ephemeralSecretKey));
      expect(toBase64Url(ephemeralPublic)).toBe(v.ephemeralPublicKey);
      expect(v.record.epk).toBe(v.ephemeralPublicKey);
      const shared = opensslX25519(bytes(v.ephemeralSecretKey), bytes(recipient.publicKey));
      expect(toBase64Url(shared)).toBe(v.sharedSecret);
      // The recipient's side of the exchange meets the same secret.
      expect(opensslX25519(Buffer.from(recipient.secretKey), ephemeralPublic)).toEqual(shared);
      const key = opensslHkdf(shared, ephemeralPublic, vectors.labels.record);
      expect(toBase64Url(key)).toBe(v.recordKey);
      expect(v.associatedData).toBe(`1|${v.context.table}|${v.context.rowId}|${v.context.kind}`);
      const ct = opensslXChaChaSeal(key, bytes(v.nonce), Buffer.from(v.associatedData), Buffer.from(v.plaintext, "utf8"));
      expect(toBase64Url(ct)).toBe(v.record.ct);
    });
  });

  describe.each(vectors.operations.map((v) => [`${v.op.kind} from ${v.sender} to ${v.receiver}`, v] as const))("operation %s", (_, v) => {
    const sender = device(v.sender);
    const receiver = device(v.receiver);

    it.each(backends)("has the given tag message and tag (%s)", async (_, x25519) => {
      const message = opAuthMessage(v.op, v.payload, vectors.labels);
      expect(new TextDecoder().decode(message)).toBe(v.message);
      expect(toBase64Url(await pairwiseTagKey(sender.secretKey, receiver.publicKey, vectors.labels, x25519))).toBe(v.tagKey);
      expect(await signOp(sender.secretKey, receiver.publicKey, message, vectors.labels, x25519)).toBe(v.tag);
    });

    it.each(backends)("verifies at the receiver, whose side derives the same key (%s)", async (_, x25519) => {
      expect(toBase64Url(await pairwiseTagKey(receiver.secretKey, sender.publicKey, vectors.labels, x25519))).toBe(v.tagKey);
      expect(await verifyOpTag(receiver.secretKey, sender.publicKey, utf8.encode(v.message), v.tag, vectors.labels, x25519)).toBe(true);
    });

    it("is reproduced by a second implementation", () => {
      const shared = opensslX25519(Buffer.from(sender.secretKey), bytes(receiver.publicKey));
      const key = opensslHkdf(shared, Buffer.alloc(32), vectors.labels.operationKey);
      expect(toBase64Url(key)).toBe(v.tagKey);
      const tag = createHmac("sha256", key).update(Buffer.from(v.message, "utf8")).digest();
      expect(toBase64Url(tag)).toBe(v.tag);
    });
  });

  it("hold fingerprints that match, one of them with zero bytes and a leading zero digit", () => {
    for (const { publicKey, fingerprint } of vectors.fingerprints) {
      expect(keyFingerprint(publicKey)).toBe(fingerprint);
      const hex = createHash("sha256").update(bytes(publicKey)).digest("hex");
      expect(fingerprint).toBe(`${hex.slice(0, 4)}-${hex.slice(4, 8)}-${hex.slice(8, 12)}`);
    }
    expect(vectors.fingerprints.some(({ fingerprint }) => /^0/.test(fingerprint) && /^(..)*00/.test(fingerprint.replaceAll("-", "")))).toBe(true);
  });

  describe.each(backends)("with %s", (_, x25519) => {
    it.each(vectors.refusals.map((v) => [v.why, v] as const))("refuse a record: %s", async (_, v) => {
      const recipient = device(v.recipient);
      await expect(decryptRecord(recipient.secretKey, v.record, v.context, { labels: vectors.labels, x25519 })).rejects.toThrow(v.error);
    });
  });
});
