// X25519 for the sync records, on the web platform's own crypto where it proves itself and in plain
// JavaScript otherwise. The platform's operation is several times faster in the web view, and the sync
// engine opens every row it receives, so the difference decides whether a large pull freezes the page.
//
// The platform path is trusted only after a known-answer check (RFC 7748's test vectors) that runs once per
// page; any mismatch or a missing algorithm keeps the JavaScript path for the rest of the page's life. Two
// faults of the web view this ships in are worked around: a PKCS#8 private key whose first byte is 0 does not
// import (a JWK that carries the public key does), and key generation now and then fails once (a retry works).

import { x25519 as javascriptX25519 } from "@noble/curves/ed25519.js";
import { randomBytes } from "@noble/ciphers/utils.js";
import { fromBase64Url, toBase64Url } from "./base64url";

/** An ephemeral key pair whose secret half may live only inside the platform's crypto. */
export interface EphemeralKey {
  publicKey: Uint8Array;
  agree(peerPublicKey: Uint8Array): Promise<Uint8Array>;
}

export interface X25519 {
  readonly kind: "platform" | "javascript";
  publicKey(secretKey: Uint8Array): Promise<Uint8Array>;
  /** The raw shared secret; throws for a public key the operation refuses. Low-order checks are the caller's. */
  sharedSecret(secretKey: Uint8Array, publicKey: Uint8Array): Promise<Uint8Array>;
  /** A fresh key pair from the platform's secure random source. */
  generate(): Promise<EphemeralKey>;
}

export const JAVASCRIPT_X25519: X25519 = {
  kind: "javascript",
  publicKey: async (secretKey) => javascriptX25519.getPublicKey(secretKey),
  sharedSecret: async (secretKey, publicKey) => javascriptX25519.getSharedSecret(secretKey, publicKey),
  async generate() {
    const secretKey = randomBytes(32);
    return {
      publicKey: javascriptX25519.getPublicKey(secretKey),
      agree: async (peer) => javascriptX25519.getSharedSecret(secretKey, peer),
    };
  },
};

const ALGORITHM = { name: "X25519" } as const;
const b64url = (bytes: Uint8Array) => toBase64Url(bytes).replace(/=+$/, "");

// The DER prefix of a PKCS#8 X25519 private key; the 32 key bytes follow.
const PKCS8_PREFIX = Uint8Array.of(0x30, 0x2e, 0x02, 0x01, 0x00, 0x30, 0x05, 0x06, 0x03, 0x2b, 0x65, 0x6e, 0x04, 0x22, 0x04, 0x20);

/** A small most-recently-used cache: a device talks to a handful of keys, tests to thousands. */
class RecentCache<V> {
  private readonly entries = new Map<string, V>();
  constructor(private readonly limit: number) {}
  get(key: string, make: () => V): V {
    const found = this.entries.get(key);
    if (found !== undefined) {
      this.entries.delete(key);
      this.entries.set(key, found);
      return found;
    }
    const made = make();
    this.entries.set(key, made);
    if (this.entries.size > this.limit) this.entries.delete(this.entries.keys().next().value as string);
    return made;
  }
  drop(key: string): void {
    this.entries.delete(key);
  }
}

/** X25519 on a SubtleCrypto; `subtle` is a parameter so that tests can hand in a faulty one. */
export function platformX25519(subtle: SubtleCrypto): X25519 {
  const publicKeys = new RecentCache<Promise<Uint8Array>>(64);
  const privateKeys = new RecentCache<Promise<CryptoKey>>(64);
  const peerKeys = new RecentCache<Promise<CryptoKey>>(256);

  async function derivePublicKey(secretKey: Uint8Array): Promise<Uint8Array> {
    try {
      const pkcs8 = new Uint8Array(PKCS8_PREFIX.length + 32);
      pkcs8.set(PKCS8_PREFIX);
      pkcs8.set(secretKey, PKCS8_PREFIX.length);
      const key = await subtle.importKey("pkcs8", pkcs8, ALGORITHM, true, ["deriveBits"]);
      const jwk = await subtle.exportKey("jwk", key);
      return fromBase64Url(`${jwk.x}=`);
    } catch {
      // The import that fails for a first byte of 0: one JavaScript operation per secret key, then cached.
      return javascriptX25519.getPublicKey(secretKey);
    }
  }

  const publicKey = (secretKey: Uint8Array) => {
    if (secretKey.length !== 32) return Promise.reject(new Error("X25519 secret key must be 32 bytes"));
    const id = b64url(secretKey);
    const made = publicKeys.get(id, () => derivePublicKey(secretKey));
    made.catch(() => publicKeys.drop(id));
    return made;
  };

  const privateKey = (secretKey: Uint8Array) => {
    const id = b64url(secretKey);
    const made = privateKeys.get(id, async () => {
      const jwk: JsonWebKey = { kty: "OKP", crv: "X25519", d: id, x: b64url(await publicKey(secretKey)) };
      return subtle.importKey("jwk", jwk, ALGORITHM, false, ["deriveBits"]);
    });
    made.catch(() => privateKeys.drop(id));
    return made;
  };

  const peerKey = (publicKeyBytes: Uint8Array) => {
    const id = b64url(publicKeyBytes);
    const made = peerKeys.get(id, () => subtle.importKey("raw", Uint8Array.from(publicKeyBytes), ALGORITHM, true, []));
    made.catch(() => peerKeys.drop(id));
    return made;
  };

  const agree = async (own: CryptoKey, peer: Uint8Array) =>
    new Uint8Array(await subtle.deriveBits({ name: "X25519", public: await peerKey(peer) } as EcdhKeyDeriveParams, own, 256));

  return {
    kind: "platform",
    publicKey,
    sharedSecret: async (secretKey, peer) => agree(await privateKey(secretKey), peer),
    async generate() {
      const attempt = () => subtle.generateKey(ALGORITHM, false, ["deriveBits"]) as Promise<CryptoKeyPair>;
      let pair: CryptoKeyPair;
      try {
        pair = await attempt().catch(attempt);
      } catch {
        // Two failures in a row are not the occasional one: this record's key comes from JavaScript.
        return JAVASCRIPT_X25519.generate();
      }
      const raw = new Uint8Array(await subtle.exportKey("raw", pair.publicKey));
      return { publicKey: raw, agree: (peer) => agree(pair.privateKey, peer) };
    },
  };
}

const hex = (text: string) => Uint8Array.from(text.match(/../g)!.map((byte) => parseInt(byte, 16)));
const same = (a: Uint8Array, b: Uint8Array) => a.length === b.length && a.every((byte, i) => byte === b[i]);

// RFC 7748, section 6.1. Alice's secret key starts with a byte that is not 0, Bob's key pair checks the
// other direction; the zero-first-byte import is covered by a secret of our own below.
const ALICE_SECRET = hex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
const ALICE_PUBLIC = hex("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
const BOB_SECRET = hex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
const BOB_PUBLIC = hex("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
const SHARED = hex("4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");

/** True when `candidate` gives the known answers, both directions, and can make a key pair that agrees. */
export async function passesKnownAnswers(candidate: X25519): Promise<boolean> {
  try {
    if (!same(await candidate.publicKey(ALICE_SECRET), ALICE_PUBLIC)) return false;
    if (!same(await candidate.publicKey(BOB_SECRET), BOB_PUBLIC)) return false;
    if (!same(await candidate.sharedSecret(ALICE_SECRET, BOB_PUBLIC), SHARED)) return false;
    if (!same(await candidate.sharedSecret(BOB_SECRET, ALICE_PUBLIC), SHARED)) return false;
    const zeroFirst = Uint8Array.from(ALICE_SECRET, (byte, i) => (i === 0 ? 0 : byte));
    if (!same(await candidate.publicKey(zeroFirst), javascriptX25519.getPublicKey(zeroFirst))) return false;
    const fresh = await candidate.generate();
    const expected = javascriptX25519.getSharedSecret(BOB_SECRET, fresh.publicKey);
    return same(await fresh.agree(BOB_PUBLIC), expected);
  } catch {
    return false;
  }
}

/** The platform's X25519 when `subtle` has one that gives the known answers, JavaScript's otherwise. */
export async function chooseX25519(subtle: SubtleCrypto | undefined): Promise<X25519> {
  if (!subtle) return JAVASCRIPT_X25519;
  const candidate = platformX25519(subtle);
  return (await passesKnownAnswers(candidate)) ? candidate : JAVASCRIPT_X25519;
}

let chosen: Promise<X25519> | null = null;

/** The page's X25519: decided once, on first use. */
export function pageX25519(): Promise<X25519> {
  chosen ??= chooseX25519(globalThis.crypto?.subtle);
  return chosen;
}
