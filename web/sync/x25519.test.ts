import { x25519 as noble } from "@noble/curves/ed25519.js";
import { describe, expect, it } from "vitest";
import { fromBase64Url, toBase64Url } from "./base64url";
import { DECRYPTION_FAILED, decryptRecord, encryptRecord, type EncryptedRecord } from "./crypto";
import { JAVASCRIPT_X25519, platformX25519, publicKeyByLadder, type X25519 } from "./x25519";
import { chooseX25519 } from "./x25519-choice";
import { sodiumX25519 } from "./x25519-sodium";

const platform = platformX25519(crypto.subtle);
const webAssembly = await sodiumX25519();
if (!webAssembly) throw new Error("libsodium's WebAssembly build did not load");
const context = { table: "messages", rowId: "msg_1", kind: "put" };
const same = (a: Uint8Array, b: Uint8Array) => Buffer.from(a).equals(Buffer.from(b));
const flipFirst = (text: string) => toBase64Url(Uint8Array.from(fromBase64Url(text), (byte, i) => (i === 0 ? byte ^ 1 : byte)));

/** A SubtleCrypto that behaves like the real one except where `change` says otherwise. */
function subtleWith(change: Partial<Record<keyof SubtleCrypto, (...args: any[]) => Promise<unknown>>>): SubtleCrypto {
  return new Proxy(crypto.subtle, {
    get: (target, name: keyof SubtleCrypto) => change[name] ?? (target[name] as Function).bind(target),
  });
}

describe.each([
  ["the platform's", platform],
  ["libsodium's", webAssembly],
] as const)("%s X25519 beside the JavaScript one", { timeout: 120_000 }, (_, fast) => {
  it("gives the same public keys and shared secrets for 2,000 random key pairs", async () => {
    const differ: string[] = [];
    for (let i = 0; i < 2000; i++) {
      const secret = crypto.getRandomValues(new Uint8Array(32));
      const peer = noble.getPublicKey(crypto.getRandomValues(new Uint8Array(32)));
      if (i % 256 === 0) secret[0] = 0; // the first byte that one web view fails to import
      const [ours, theirs] = await Promise.all([fast.publicKey(secret), JAVASCRIPT_X25519.publicKey(secret)]);
      if (!same(ours, theirs)) differ.push(`public key ${i}`);
      if (!same(await fast.sharedSecret(secret, peer), await JAVASCRIPT_X25519.sharedSecret(secret, peer))) differ.push(`shared ${i}`);
    }
    expect(differ).toEqual([]);
  });

  it.each([
    ["sealed by it, opened by JavaScript", fast, JAVASCRIPT_X25519],
    ["sealed by JavaScript, opened by it", JAVASCRIPT_X25519, fast],
  ] as const)("opens records %s", async (_, sealer, opener) => {
    const secret = crypto.getRandomValues(new Uint8Array(32));
    const publicKey = toBase64Url(noble.getPublicKey(secret));
    for (const size of [0, 1, 1024, 65536]) {
      const data = crypto.getRandomValues(new Uint8Array(size));
      const record = await encryptRecord(publicKey, data, context, { x25519: sealer });
      expect(same(await decryptRecord(secret, record, context, { x25519: opener }), data)).toBe(true);
    }
  });

  it("seals with a fresh key pair whose public half is the one in the record", async () => {
    const secret = crypto.getRandomValues(new Uint8Array(32));
    const publicKey = toBase64Url(noble.getPublicKey(secret));
    const first = await encryptRecord(publicKey, new Uint8Array(4), context, { x25519: fast });
    const second = await encryptRecord(publicKey, new Uint8Array(4), context, { x25519: fast });
    expect(first.epk).not.toBe(second.epk);
    expect(fromBase64Url(first.epk)).toHaveLength(32);
    const opened = await decryptRecord(secret, second, context, { x25519: JAVASCRIPT_X25519 });
    expect(Array.from(opened)).toEqual([0, 0, 0, 0]);
  });
});

describe("libsodium's whole records", () => {
  const secret = crypto.getRandomValues(new Uint8Array(32));
  const publicKey = toBase64Url(noble.getPublicKey(secret));

  it.each([
    ["a record moved to another row", (r: EncryptedRecord) => r, { ...context, rowId: "msg_2" }],
    ["a flipped ct byte", (r: EncryptedRecord) => ({ ...r, ct: flipFirst(r.ct) }), context],
    ["a flipped nonce byte", (r: EncryptedRecord) => ({ ...r, nonce: flipFirst(r.nonce) }), context],
    ["a flipped epk byte", (r: EncryptedRecord) => ({ ...r, epk: flipFirst(r.epk) }), context],
    ["a ct shorter than its tag", (r: EncryptedRecord) => ({ ...r, ct: toBase64Url(new Uint8Array(15)) }), context],
    ["a nonce of 12 bytes", (r: EncryptedRecord) => ({ ...r, nonce: toBase64Url(new Uint8Array(12)) }), context],
    ["a low-order epk", (r: EncryptedRecord) => ({ ...r, epk: toBase64Url(new Uint8Array(32)) }), context],
  ] as const)("refuses %s as the JavaScript path does", async (_, change, where) => {
    const record = change(await encryptRecord(publicKey, Uint8Array.of(1, 2, 3), context, { x25519: webAssembly }));
    for (const x25519 of [webAssembly, JAVASCRIPT_X25519]) {
      await expect(decryptRecord(secret, record, where, { x25519 })).rejects.toThrow(DECRYPTION_FAILED);
    }
  });

  it("refuses to seal for a low-order key, and seals and opens again afterwards", async () => {
    await expect(encryptRecord(toBase64Url(new Uint8Array(32)), Uint8Array.of(1), context, { x25519: webAssembly })).rejects.toThrow(DECRYPTION_FAILED);
    // Records of many sizes in a row: the scratch area grows and is reused without mixing records up.
    for (const size of [70_000, 3, 200_000, 0, 1024]) {
      const data = crypto.getRandomValues(new Uint8Array(Math.min(size, 65536)));
      const record = await encryptRecord(publicKey, data, context, { x25519: webAssembly });
      expect(same(await decryptRecord(secret, record, context, { x25519: webAssembly }), data)).toBe(true);
    }
  });
});

describe("the public key by the ladder from the base point", () => {
  it("is the library's public key, for RFC 7748's secrets, a secret starting with 0 and 500 random ones", () => {
    const hex = (text: string) => Uint8Array.from(Buffer.from(text, "hex"));
    const vectors = [
      ["77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a", "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a"],
      ["5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb", "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f"],
    ];
    for (const [secret, expected] of vectors) expect(Buffer.from(publicKeyByLadder(hex(secret))).toString("hex")).toBe(expected);
    const secrets = [Uint8Array.from(hex(vectors[0]![0]!), (byte, i) => (i === 0 ? 0 : byte))];
    for (let i = 0; i < 500; i++) secrets.push(crypto.getRandomValues(new Uint8Array(32)));
    expect(secrets.filter((secret) => !same(publicKeyByLadder(secret), noble.getPublicKey(secret)))).toEqual([]);
  });
});

describe("working around the web view's faults", () => {
  it("derives the public key of a secret whose PKCS#8 form the platform refuses", async () => {
    const refusing = subtleWith({
      importKey: (format: string, data: Uint8Array, ...rest: unknown[]) =>
        format === "pkcs8" && data[16] === 0
          ? Promise.reject(new DOMException("Data provided to an operation does not meet requirements", "DataError"))
          : (crypto.subtle.importKey as Function).call(crypto.subtle, format, data, ...rest),
    });
    const secret = crypto.getRandomValues(new Uint8Array(32));
    secret[0] = 0;
    const peer = noble.getPublicKey(crypto.getRandomValues(new Uint8Array(32)));
    const faulty = platformX25519(refusing);
    expect(same(await faulty.publicKey(secret), noble.getPublicKey(secret))).toBe(true);
    expect(same(await faulty.sharedSecret(secret, peer), noble.getSharedSecret(secret, peer))).toBe(true);
    expect((await chooseX25519(refusing)).kind).toBe("platform");
  });

  it("tries a failed key generation once more, and falls back to JavaScript after two failures in a row", async () => {
    let calls = 0;
    let failures = 0;
    const flaky = subtleWith({
      generateKey: (...args: unknown[]) => {
        calls++;
        if (failures > 0) {
          failures--;
          return Promise.reject(new DOMException("The operation failed for an operation-specific reason", "OperationError"));
        }
        return (crypto.subtle.generateKey as Function).apply(crypto.subtle, args);
      },
    });
    const x = platformX25519(flaky);
    const secret = crypto.getRandomValues(new Uint8Array(32));
    const publicKey = toBase64Url(noble.getPublicKey(secret));
    for (const failing of [1, 2]) {
      failures = failing;
      calls = 0;
      const record = await encryptRecord(publicKey, Uint8Array.of(1, 2, 3), context, { x25519: x });
      expect(Array.from(await decryptRecord(secret, record, context, { x25519: x }))).toEqual([1, 2, 3]);
      expect(calls).toBe(2);
    }
  });
});

describe("choosing the page's X25519", () => {
  const wrongAnswer = subtleWith({
    deriveBits: async (...args: unknown[]) => {
      const bits = new Uint8Array(await (crypto.subtle.deriveBits as Function).apply(crypto.subtle, args));
      bits[5] ^= 1;
      return bits.buffer;
    },
  });
  const unsupported = subtleWith({
    importKey: () => Promise.reject(new DOMException("Unrecognized name", "NotSupportedError")),
    generateKey: () => Promise.reject(new DOMException("Unrecognized name", "NotSupportedError")),
  });

  it.each([
    ["a platform that gives the known answers", crypto.subtle, "platform"],
    ["a platform whose answers are wrong", wrongAnswer, "javascript"],
    ["a platform without the algorithm", unsupported, "javascript"],
    ["no platform crypto at all", undefined, "javascript"],
  ] as const)("picks JavaScript unless the platform passes: %s", async (_, subtle, kind) => {
    const chosen: X25519 = await chooseX25519(subtle);
    expect(chosen.kind).toBe(kind);
    // Whatever was chosen seals records that open.
    const secret = crypto.getRandomValues(new Uint8Array(32));
    const record = await encryptRecord(toBase64Url(noble.getPublicKey(secret)), Uint8Array.of(7), context, { x25519: chosen });
    expect(Array.from(await decryptRecord(secret, record, context, { x25519: chosen }))).toEqual([7]);
  });

  const records = webAssembly.records!;
  it.each([
    ["libsodium's as it is", webAssembly, "webassembly"],
    [
      "libsodium's with records that come out differently",
      { ...webAssembly, records: { ...records, seal: (...args: Parameters<typeof records.seal>) => {
        const sealed = records.seal(...args);
        if (sealed) sealed.ct[0] ^= 1;
        return sealed;
      } } },
      "platform",
    ],
    ["libsodium's opening a tampered record", { ...webAssembly, records: { ...records, open: () => new Uint8Array(70) } }, "platform"],
    ["libsodium's with a wrong shared secret", { ...webAssembly, sharedSecret: async () => new Uint8Array(32).fill(9) }, "platform"],
    ["no WebAssembly build", null, "platform"],
  ] as const)("prefers WebAssembly when it passes: %s", async (_, candidate, kind) => {
    const chosen: X25519 = await chooseX25519(crypto.subtle, candidate as X25519 | null);
    expect(chosen.kind).toBe(kind);
  });
});
