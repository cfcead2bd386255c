import { createHash } from "node:crypto";
import { x25519 } from "@noble/curves/ed25519.js";
import { xchacha20poly1305 } from "@noble/ciphers/chacha.js";
import { hkdf } from "@noble/hashes/hkdf.js";
import { sha256 } from "@noble/hashes/sha2.js";
import { describe, expect, it } from "vitest";
import { fromBase64Url, toBase64Url } from "./base64url";
import {
  DECRYPTION_FAILED,
  decryptRecord,
  encryptRecord,
  formatFingerprint,
  keyFingerprint,
  opAuthMessage,
  signOp,
  verifyOpTag,
  type EncryptedRecord,
  type OpenOptions,
  type RecordContext,
  type SealOptions,
} from "./crypto";
import { SYNC_LABELS } from "./labels";
import { JAVASCRIPT_X25519, platformX25519 } from "./x25519";

const utf8 = new TextEncoder();
const text = new TextDecoder();

function identity(seed: number) {
  const secretKey = sha256(utf8.encode(`test device ${seed}`));
  return { secretKey, publicKey: toBase64Url(x25519.getPublicKey(secretKey)) };
}

const alice = identity(1);
const bob = identity(2);
const carol = identity(3);

const context: RecordContext = { table: "threads", rowId: "thr_a", kind: "put" };
const plaintext = utf8.encode('{"id":"thr_a","title":"Plans for Zoë"}');

/** The error text a call fails with, or "opened" when it does not fail. */
async function outcome(open: () => unknown): Promise<string> {
  try {
    await open();
    return "opened";
  } catch (error) {
    return (error as Error).message;
  }
}

function flipped(value: string, index: number, mask: number): string {
  const bytes = fromBase64Url(value);
  bytes[index] ^= mask;
  return toBase64Url(bytes);
}

// u-coordinates of small order: X25519 with any secret key gives all zeros for them.
const lowOrderKeys = [
  ["zero", "0000000000000000000000000000000000000000000000000000000000000000"],
  ["one", "0100000000000000000000000000000000000000000000000000000000000000"],
  ["order eight", "e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800"],
  ["order eight, second point", "5f9c95bca3508c24b1d0b1559c83ef5b04445cc4581c8e86d8224eddd09f1157"],
  ["p - 1", "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"],
  ["p", "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"],
].map(([name, hex]) => [name, toBase64Url(Buffer.from(hex, "hex"))] as const);

const backends = [
  ["JavaScript", JAVASCRIPT_X25519],
  ["the platform's", platformX25519(crypto.subtle)],
] as const;

describe.each(backends)("with %s X25519", (_, x25519) => {
  const seal = (key: string, data: Uint8Array, at: RecordContext, options: SealOptions = {}) =>
    encryptRecord(key, data, at, { x25519, ...options });
  const open = (secret: Uint8Array, record: EncryptedRecord, at: RecordContext, options: OpenOptions = {}) =>
    decryptRecord(secret, record, at, { x25519, ...options });
  const sign = (secret: Uint8Array, peer: string, message: Uint8Array, labels = SYNC_LABELS) =>
    signOp(secret, peer, message, labels, x25519);
  const verify = (secret: Uint8Array, peer: string, message: Uint8Array, tag: string) =>
    verifyOpTag(secret, peer, message, tag, SYNC_LABELS, x25519);

  describe("sealed records", async () => {
    it("opens for the recipient with the same row context and has the record's shape", async () => {
      const record = await seal(bob.publicKey, plaintext, context);
      expect(record.v).toBe(1);
      expect(record.epk).toMatch(/^[A-Za-z0-9_-]{43}=$/);
      expect(record.nonce).toMatch(/^[A-Za-z0-9_-]{32}$/);
      expect(fromBase64Url(record.ct)).toHaveLength(plaintext.length + 16);
      expect(text.decode(await open(bob.secretKey, record, context))).toBe(text.decode(plaintext));
    });

    it("takes a fresh ephemeral key and nonce from the random source for every record", async () => {
      const requests: number[] = [];
      const counting = (length: number) => {
        requests.push(length);
        return crypto.getRandomValues(new Uint8Array(length));
      };
      const first = await seal(bob.publicKey, plaintext, context, { random: counting });
      const second = await seal(bob.publicKey, plaintext, context, { random: counting });
      expect(requests).toEqual([32, 24, 32, 24]);
      expect(second.epk).not.toBe(first.epk);
      expect(second.nonce).not.toBe(first.nonce);
      expect(second.ct).not.toBe(first.ct);
    });

    it("binds the table, the row id and the kind", async () => {
      const record = await seal(bob.publicKey, plaintext, context);
      const elsewhere: RecordContext[] = [
        { ...context, table: "messages" },
        { ...context, rowId: "thr_b" },
        { ...context, kind: "del" },
        // The fields are joined with "|": moving the separator must not give the same associated data.
        { table: "threads|thr_a", rowId: "put", kind: "" },
      ];
      for (const other of elsewhere) expect(await outcome(() => open(bob.secretKey, record, other))).toBe(DECRYPTION_FAILED);
    });

    // Every flipped byte costs an X25519 operation in plain JavaScript: allow for a busy machine.
    describe("refuses a tampered record", { timeout: 60_000 }, async () => {
      const record = await seal(bob.publicKey, plaintext, context);
      const sizes = { epk: 32, nonce: 24, ct: plaintext.length + 16 };

      it.each(["epk", "nonce", "ct"] as const)("with any byte of %s flipped", async (field) => {
        const outcomes = new Set<string>();
        for (let index = 0; index < sizes[field]; index++) {
          for (const mask of [0x01, 0x80]) {
            const tampered = { ...record, [field]: flipped(record[field], index, mask) };
            outcomes.add(await outcome(() => open(bob.secretKey, tampered, context)));
          }
        }
        expect([...outcomes]).toEqual([DECRYPTION_FAILED]);
      });

      it.each([
        ["the tag cut off", (ct: Uint8Array) => ct.slice(0, -16)],
        ["one byte missing", (ct: Uint8Array) => ct.slice(0, -1)],
        ["shorter than a tag", (ct: Uint8Array) => ct.slice(0, 15)],
        ["nothing left", () => new Uint8Array(0)],
        ["a byte added", (ct: Uint8Array) => Uint8Array.of(...ct, 0)],
      ])("with the ciphertext %s", async (_, change) => {
        const tampered = { ...record, ct: toBase64Url(change(fromBase64Url(record.ct))) };
        expect(await outcome(() => open(bob.secretKey, tampered, context))).toBe(DECRYPTION_FAILED);
      });

      it("with a ciphertext that is not base64url", async () => {
        expect(await outcome(() => open(bob.secretKey, { ...record, ct: `${record.ct.slice(0, -4)}AA A` }, context))).toBe(
          DECRYPTION_FAILED,
        );
      });

      it("with a nonce of the wrong length", async () => {
        const short = toBase64Url(fromBase64Url(record.nonce).slice(0, 12));
        expect(await outcome(() => open(bob.secretKey, { ...record, nonce: short }, context))).toBe(DECRYPTION_FAILED);
      });

      it("opened with another device's key, or a key of the wrong size", async () => {
        expect(await outcome(() => open(carol.secretKey, record, context))).toBe(DECRYPTION_FAILED);
        expect(await outcome(() => open(bob.secretKey.slice(0, 31), record, context))).toBe(DECRYPTION_FAILED);
      });

      it("of another version, before looking at anything else", async () => {
        expect(await outcome(() => open(bob.secretKey, { ...record, v: 2 }, context))).toBe("unsupported record version 2");
        expect(await outcome(() => open(bob.secretKey, { ...record, v: 0, epk: "?" }, context))).toBe(
          "unsupported record version 0",
        );
      });

      it("whose key or nonce text is malformed", async () => {
        expect(await outcome(() => open(bob.secretKey, { ...record, epk: record.epk.slice(0, 43) }, context))).toBe("invalid base64");
        expect(await outcome(() => open(bob.secretKey, { ...record, nonce: `${record.nonce} ` }, context))).toBe("invalid base64");
      });

      it("sealed under other labels", async () => {
        const labels = { ...SYNC_LABELS, record: "another.label." };
        const foreign = await seal(bob.publicKey, plaintext, context, { labels });
        expect(await outcome(() => open(bob.secretKey, foreign, context))).toBe(DECRYPTION_FAILED);
        expect(text.decode(await open(bob.secretKey, foreign, context, { labels }))).toBe(text.decode(plaintext));
      });
    });

    it.each([
      ["31 bytes", toBase64Url(new Uint8Array(31).fill(9))],
      ["33 bytes", toBase64Url(new Uint8Array(33).fill(9))],
      ["no bytes", ""],
    ])("refuses to seal for a public key of %s", async (_, key) => {
      expect(await outcome(() => seal(key, plaintext, context))).toBe("recipient public key must be 32 bytes");
    });

    it("refuses to seal for a public key written unpadded", async () => {
      expect(await outcome(() => seal(bob.publicKey.slice(0, 43), plaintext, context))).toBe("invalid base64");
    });

    describe("never works under a low-order key", async () => {
      it.each(lowOrderKeys)("refuses to seal for the point %s", async (_, key) => {
        expect(await outcome(() => seal(key, plaintext, context))).toBe(DECRYPTION_FAILED);
      });

      it.each(lowOrderKeys)("refuses to open a record whose ephemeral key is the point %s", async (_, epk) => {
        // Sealed exactly as a sender would if it accepted the all-zero shared secret: it would open otherwise.
        const nonce = new Uint8Array(24).fill(7);
        const key = hkdf(sha256, new Uint8Array(32), fromBase64Url(epk), utf8.encode(SYNC_LABELS.record), 32);
        const ct = xchacha20poly1305(key, nonce, utf8.encode("1|threads|thr_a|put")).encrypt(plaintext);
        const record: EncryptedRecord = { v: 1, epk, nonce: toBase64Url(nonce), ct: toBase64Url(ct) };
        expect(await outcome(() => open(bob.secretKey, record, context))).toBe(DECRYPTION_FAILED);
      });
    });
  });

  describe("operation tags", async () => {
    const payload = await seal(bob.publicKey, plaintext, context);
    const op = { id: "AAAAAAAAAAA=:threads:thr_a:10", deviceId: "AAAAAAAAAAA=", table: "threads", rowId: "thr_a", kind: "put", rev: 10, ts: 1_765_000_000_000 };

    it("covers the eight lines, in order, joined by line feeds", async () => {
      const lines = [SYNC_LABELS.operation, op.id, op.deviceId, "threads", "thr_a", "put", "10", `1|${payload.epk}|${payload.nonce}|${payload.ct}`];
      expect(text.decode(opAuthMessage(op, payload))).toBe(lines.join("\n"));
      const del = { ...op, kind: "del", rev: 11 };
      expect(text.decode(opAuthMessage(del, null))).toBe([...lines.slice(0, 5), "del", "11", "-"].join("\n"));
      expect(opAuthMessage(del, undefined)).toEqual(opAuthMessage(del, null));
    });

    it("verifies at the receiver with the sender's public key and nowhere else", async () => {
      const message = opAuthMessage(op, payload);
      const tag = await sign(alice.secretKey, bob.publicKey, message);
      expect(fromBase64Url(tag)).toHaveLength(32);
      expect(tag).toHaveLength(44);
      expect(await verify(bob.secretKey, alice.publicKey, message, tag)).toBe(true);
      expect(await verify(bob.secretKey, carol.publicKey, message, tag)).toBe(false);
      expect(await verify(carol.secretKey, alice.publicKey, message, tag)).toBe(false);
      expect(await verify(alice.secretKey, bob.publicKey, message, await sign(carol.secretKey, bob.publicKey, message))).toBe(false);
    });

    it("lets a device tag an operation for itself", async () => {
      const message = opAuthMessage(op, payload);
      expect(await verify(alice.secretKey, alice.publicKey, message, await sign(alice.secretKey, alice.publicKey, message))).toBe(true);
    });

    const changes: [string, () => Uint8Array][] = [
      ["label", () => opAuthMessage(op, payload, { ...SYNC_LABELS, operation: "morvo.op.2" })],
      ["id", () => opAuthMessage({ ...op, id: `${op.id}:share:1` }, payload)],
      ["sending device", () => opAuthMessage({ ...op, deviceId: "AQAAAAAAAAA=" }, payload)],
      ["table", () => opAuthMessage({ ...op, table: "messages" }, payload)],
      ["row id", () => opAuthMessage({ ...op, rowId: "thr_b" }, payload)],
      ["kind", () => opAuthMessage({ ...op, kind: "del" }, payload)],
      ["revision", () => opAuthMessage({ ...op, rev: 11 }, payload)],
      ["payload version", () => opAuthMessage(op, { ...payload, v: 2 })],
      ["payload key", () => opAuthMessage(op, { ...payload, epk: flipped(payload.epk, 0, 1) })],
      ["payload nonce", () => opAuthMessage(op, { ...payload, nonce: flipped(payload.nonce, 0, 1) })],
      ["payload ciphertext", () => opAuthMessage(op, { ...payload, ct: flipped(payload.ct, 3, 1) })],
      ["payload left out", () => opAuthMessage(op, null)],
    ];

    it.each(changes)("no longer verifies when the %s changes", async (_, changed) => {
      const tag = await sign(alice.secretKey, bob.publicKey, opAuthMessage(op, payload));
      const other = changed();
      expect(other).not.toEqual(opAuthMessage(op, payload));
      expect(await verify(bob.secretKey, alice.publicKey, other, tag)).toBe(false);
      expect(await sign(alice.secretKey, bob.publicKey, other)).not.toBe(tag);
    });

    it("still verifies when only the time stamp changes", async () => {
      const tag = await sign(alice.secretKey, bob.publicKey, opAuthMessage(op, payload));
      const later = { ...op, ts: op.ts + 60_000 };
      expect(await verify(bob.secretKey, alice.publicKey, opAuthMessage(later, payload), tag)).toBe(true);
    });

    it("changes with the operation-key label", async () => {
      const message = opAuthMessage(op, payload);
      const other = await sign(alice.secretKey, bob.publicKey, message, { ...SYNC_LABELS, operationKey: "another.tag.key" });
      expect(other).not.toBe(await sign(alice.secretKey, bob.publicKey, message));
      expect(await verify(bob.secretKey, alice.publicKey, message, other)).toBe(false);
    });

    describe("answers false, never throws, for", async () => {
      const message = opAuthMessage(op, payload);
      const tag = await sign(alice.secretKey, bob.publicKey, message);
      it.each([
        ["the tag without padding", tag.slice(0, 43)],
        ["the tag with one byte flipped", flipped(tag, 31, 0x80)],
        ["half the tag", toBase64Url(fromBase64Url(tag).slice(0, 16))],
        ["the tag with a byte added", toBase64Url(Uint8Array.of(...fromBase64Url(tag), 0))],
        ["an empty tag", ""],
        ["text that is not base64url", "not a tag at all!"],
      ])("%s", async (_, given) => {
        expect(await verify(bob.secretKey, alice.publicKey, message, given)).toBe(false);
      });

      it("a malformed, short or low-order peer key", async () => {
        for (const peer of ["%%%", toBase64Url(new Uint8Array(16)), ...lowOrderKeys.map(([, key]) => key)]) {
          expect(await verify(bob.secretKey, peer, message, tag)).toBe(false);
        }
      });
    });

    it("refuses to tag for a low-order peer key", async () => {
      for (const [, key] of lowOrderKeys) expect(await outcome(() => sign(alice.secretKey, key, new Uint8Array(1)))).toBe(DECRYPTION_FAILED);
    });

    it("refuses a revision that is not a whole number", async () => {
      for (const rev of [1.5, -1, Number.NaN, 2 ** 60]) expect(await outcome(() => opAuthMessage({ ...op, rev }, null))).toMatch(/^invalid operation revision/);
    });
  });
});

describe("key fingerprints", () => {
  it("keeps the leading zeros of every byte", () => {
    expect(formatFingerprint(Uint8Array.of(0x0a, 0xbc, 0x00, 0x01, 0xff, 0x10, 0x99))).toBe("0abc-0001-ff10");
  });

  it("is the first six bytes of the key's SHA-256", () => {
    for (const { publicKey } of [alice, bob, carol]) {
      const hex = createHash("sha256").update(fromBase64Url(publicKey)).digest("hex").slice(0, 12);
      expect(keyFingerprint(publicKey)).toBe(`${hex.slice(0, 4)}-${hex.slice(4, 8)}-${hex.slice(8)}`);
    }
  });

  it("refuses a key that is not padded base64url", async () => {
    expect(await outcome(() => keyFingerprint(alice.publicKey.slice(0, 43)))).toBe("invalid base64");
  });
});
