import { x25519 as noble } from "@noble/curves/ed25519.js";
import { describe, expect, it } from "vitest";
import { fromBase64Url, toBase64Url } from "./base64url";
import { decryptRecord, encryptRecord } from "./crypto";
import { chooseX25519, JAVASCRIPT_X25519, platformX25519, type X25519 } from "./x25519";

const platform = platformX25519(crypto.subtle);
const context = { table: "messages", rowId: "msg_1", kind: "put" };
const same = (a: Uint8Array, b: Uint8Array) => Buffer.from(a).equals(Buffer.from(b));

/** A SubtleCrypto that behaves like the real one except where `change` says otherwise. */
function subtleWith(change: Partial<Record<keyof SubtleCrypto, (...args: any[]) => Promise<unknown>>>): SubtleCrypto {
  return new Proxy(crypto.subtle, {
    get: (target, name: keyof SubtleCrypto) => change[name] ?? (target[name] as Function).bind(target),
  });
}

describe("the platform's X25519 beside the JavaScript one", { timeout: 120_000 }, () => {
  it("gives the same public keys and shared secrets for 2,000 random key pairs", async () => {
    const differ: string[] = [];
    for (let i = 0; i < 2000; i++) {
      const secret = crypto.getRandomValues(new Uint8Array(32));
      const peer = noble.getPublicKey(crypto.getRandomValues(new Uint8Array(32)));
      if (i % 256 === 0) secret[0] = 0; // the first byte that one web view fails to import
      const [ours, theirs] = await Promise.all([platform.publicKey(secret), JAVASCRIPT_X25519.publicKey(secret)]);
      if (!same(ours, theirs)) differ.push(`public key ${i}`);
      if (!same(await platform.sharedSecret(secret, peer), await JAVASCRIPT_X25519.sharedSecret(secret, peer))) differ.push(`shared ${i}`);
    }
    expect(differ).toEqual([]);
  });

  it.each([
    ["sealed by the platform, opened by JavaScript", platform, JAVASCRIPT_X25519],
    ["sealed by JavaScript, opened by the platform", JAVASCRIPT_X25519, platform],
  ] as const)("opens records %s", async (_, sealer, opener) => {
    const secret = crypto.getRandomValues(new Uint8Array(32));
    const publicKey = toBase64Url(noble.getPublicKey(secret));
    for (const size of [0, 1, 1024, 65536]) {
      const data = crypto.getRandomValues(new Uint8Array(size));
      const record = await encryptRecord(publicKey, data, context, { x25519: sealer });
      expect(same(await decryptRecord(secret, record, context, { x25519: opener }), data)).toBe(true);
    }
  });

  it("seals with a fresh platform key pair whose public half is the one in the record", async () => {
    const secret = crypto.getRandomValues(new Uint8Array(32));
    const publicKey = toBase64Url(noble.getPublicKey(secret));
    const first = await encryptRecord(publicKey, new Uint8Array(4), context, { x25519: platform });
    const second = await encryptRecord(publicKey, new Uint8Array(4), context, { x25519: platform });
    expect(first.epk).not.toBe(second.epk);
    expect(fromBase64Url(first.epk)).toHaveLength(32);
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
});
