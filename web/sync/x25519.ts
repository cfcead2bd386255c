// X25519 for the sync records: libsodium's WebAssembly build where it loads and proves itself, else the web
// platform's own crypto where that proves itself, and plain JavaScript otherwise. In the web view the
// WebAssembly operation takes about half the time of the platform's (whose promises each cross to another
// thread) and a tenth of JavaScript's, and the sync engine opens every row it receives, so the difference
// decides whether a large pull freezes the page.
//
// Each candidate is trusted only after a known-answer check (RFC 7748's test vectors, and for whole records
// the JavaScript composition of the same record) that runs once per page; any mismatch or a missing
// algorithm moves on to the next one for the rest of the page's life. Two faults of the web view's crypto
// are worked around: a PKCS#8 private key whose first byte is 0 does not import (a JWK that carries the
// public key does), and key generation now and then fails once (a retry works).

import { x25519 as javascriptX25519 } from "@noble/curves/ed25519.js";
import { xchacha20poly1305 } from "@noble/ciphers/chacha.js";
import { randomBytes } from "@noble/ciphers/utils.js";
import { hkdf } from "@noble/hashes/hkdf.js";
import { sha256 } from "@noble/hashes/sha2.js";
import { fromBase64Url, toBase64Url } from "./base64url";

/** The curve's base point, u = 9, as the 32 little-endian bytes the multiplication takes. */
const BASE_POINT = Uint8Array.from({ length: 32 }, (_, index) => (index === 0 ? 9 : 0));

/**
 * The public key of `secretKey` by the plain ladder from the base point. The library's public-key shortcut
 * first builds a table of the base point's multiples: 60–90 ms of the page's thread in the desktop web view,
 * paid at launch for the one or two keys a launch works out in JavaScript (the ladder takes a few ms each).
 * Same key.
 */
export function publicKeyByLadder(secretKey: Uint8Array): Uint8Array {
  return javascriptX25519.scalarMult(secretKey, BASE_POINT);
}

/** Sealing and opening one record in a single call; null where the record can't be sealed or opened. */
export interface RecordPrimitives {
  /** The ephemeral public key and ciphertext of a record sealed with the given ephemeral secret and nonce. */
  seal(
    ephemeralSecret: Uint8Array, recipient: Uint8Array, info: Uint8Array, nonce: Uint8Array, ad: Uint8Array, plaintext: Uint8Array,
  ): { publicKey: Uint8Array; ct: Uint8Array } | null;
  open(secretKey: Uint8Array, epk: Uint8Array, info: Uint8Array, nonce: Uint8Array, ad: Uint8Array, ct: Uint8Array): Uint8Array | null;
}

/** An ephemeral key pair whose secret half may live only inside the platform's crypto. */
export interface EphemeralKey {
  publicKey: Uint8Array;
  agree(peerPublicKey: Uint8Array): Promise<Uint8Array>;
}

export interface X25519 {
  readonly kind: "platform" | "javascript" | "webassembly";
  publicKey(secretKey: Uint8Array): Promise<Uint8Array>;
  /** The raw shared secret; throws for a public key the operation refuses. Low-order checks are the caller's. */
  sharedSecret(secretKey: Uint8Array, publicKey: Uint8Array): Promise<Uint8Array>;
  /** A fresh key pair from the platform's secure random source. */
  generate(): Promise<EphemeralKey>;
  /** A whole record sealed or opened in one call, where the implementation has that. */
  readonly records?: RecordPrimitives;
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
      return publicKeyByLadder(secretKey);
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
    if (!same(await candidate.publicKey(zeroFirst), publicKeyByLadder(zeroFirst))) return false;
    const fresh = await candidate.generate();
    const expected = javascriptX25519.getSharedSecret(BOB_SECRET, fresh.publicKey);
    return same(await fresh.agree(BOB_PUBLIC), expected);
  } catch {
    return false;
  }
}

/** True when whole-record sealing and opening give what the JavaScript composition of the record gives. */
export function recordsAgree(records: RecordPrimitives): boolean {
  try {
    const info = new TextEncoder().encode("record check");
    const ad = new TextEncoder().encode("1|threads|a|put");
    const nonce = Uint8Array.from({ length: 24 }, (_, i) => i);
    const plaintext = Uint8Array.from({ length: 70 }, (_, i) => (i * 37) & 255);
    const key = hkdf(sha256, SHARED, ALICE_PUBLIC, info, 32);
    const expected = xchacha20poly1305(key, nonce, ad).encrypt(plaintext);
    const sealed = records.seal(ALICE_SECRET, BOB_PUBLIC, info, nonce, ad, plaintext);
    if (!sealed || !same(sealed.publicKey, ALICE_PUBLIC) || !same(sealed.ct, expected)) return false;
    const opened = records.open(BOB_SECRET, ALICE_PUBLIC, info, nonce, ad, expected);
    if (!opened || !same(opened, plaintext)) return false;
    const tampered = Uint8Array.from(expected, (byte, i) => (i === 0 ? byte ^ 1 : byte));
    return records.open(BOB_SECRET, ALICE_PUBLIC, info, nonce, ad, tampered) === null;
  } catch {
    return false;
  }
}
