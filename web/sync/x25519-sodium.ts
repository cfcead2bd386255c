// X25519 and whole-record sealing on libsodium's WebAssembly build. In the web view a record spent most of
// its time waiting on the platform crypto's promises (each X25519 operation is a trip to another thread and
// back); here the key agreement, HKDF-SHA256 and XChaCha20-Poly1305 of one record run in one synchronous
// call into WebAssembly, over a scratch area that is wiped after every call so no secret stays in its heap.
//
// The library is loaded only when sync first seals or opens a record, and is used only after it gives the
// known answers (see x25519.ts); random bytes always come from the web view's secure source.

import type { EphemeralKey, RecordPrimitives, X25519 } from "./x25519";

/** The parts of libsodium's raw module used here (lengths of 64 bits travel as low and high halves). */
interface RawSodium {
  HEAPU8: Uint8Array;
  _malloc(size: number): number;
  _free(pointer: number): void;
  _crypto_scalarmult_base(q: number, n: number): number;
  _crypto_scalarmult(q: number, n: number, p: number): number;
  _crypto_kdf_hkdf_sha256_extract(prk: number, salt: number, saltLength: number, ikm: number, ikmLength: number): number;
  _crypto_kdf_hkdf_sha256_expand(out: number, outLength: number, info: number, infoLength: number, prk: number): number;
  _crypto_aead_xchacha20poly1305_ietf_encrypt(
    c: number, cLength: number, m: number, mLow: number, mHigh: number, ad: number, adLow: number, adHigh: number,
    nsec: number, nonce: number, key: number,
  ): number;
  _crypto_aead_xchacha20poly1305_ietf_decrypt(
    m: number, mLength: number, nsec: number, c: number, cLow: number, cHigh: number, ad: number, adLow: number,
    adHigh: number, nonce: number, key: number,
  ): number;
}

const TAG = 16;
// Fixed slots at the start of the scratch area; the variable parts follow.
const SECRET = 0;
const PEER = 32;
const PUBLIC = 64;
const SHARED = 96;
const PRK = 128;
const KEY = 160;
const NONCE = 192;
const FIXED = 224;

class Scratch {
  private base = 0;
  private size = 0;
  constructor(private readonly raw: RawSodium) {}

  /** The base of an area of at least `size` bytes, and the heap as it stands after any growth. */
  reserve(size: number): [number, Uint8Array] {
    if (size > this.size) {
      if (this.base) this.raw._free(this.base);
      this.size = Math.max(size, this.size * 2, 4096);
      this.base = this.raw._malloc(this.size);
      if (!this.base) {
        this.size = 0;
        throw new Error("out of memory for a sync record");
      }
    }
    return [this.base, this.raw.HEAPU8];
  }
}

function place(heap: Uint8Array, base: number, parts: [number, Uint8Array][]): void {
  for (const [offset, bytes] of parts) heap.set(bytes, base + offset);
}

function sodiumParts(raw: RawSodium): X25519 {
  const scratch = new Scratch(raw);

  const publicKey = (secretKey: Uint8Array): Uint8Array => {
    if (secretKey.length !== 32) throw new Error("X25519 secret key must be 32 bytes");
    const [base, heap] = scratch.reserve(FIXED);
    heap.set(secretKey, base + SECRET);
    raw._crypto_scalarmult_base(base + PUBLIC, base + SECRET);
    const out = heap.slice(base + PUBLIC, base + PUBLIC + 32);
    heap.fill(0, base, base + FIXED);
    return out;
  };

  // libsodium refuses exactly the keys whose shared secret is all zeros; the caller's check sees that too.
  const sharedSecret = (secretKey: Uint8Array, peer: Uint8Array): Uint8Array => {
    if (secretKey.length !== 32 || peer.length !== 32) throw new Error("X25519 keys must be 32 bytes");
    const [base, heap] = scratch.reserve(FIXED);
    heap.set(secretKey, base + SECRET);
    heap.set(peer, base + PEER);
    const refused = raw._crypto_scalarmult(base + SHARED, base + SECRET, base + PEER) !== 0;
    const out = heap.slice(base + SHARED, base + SHARED + 32);
    heap.fill(0, base, base + FIXED);
    if (refused) throw new Error("X25519 refused a low-order public key");
    return out;
  };

  /** Writes the record key at KEY (salt: the ephemeral public key at `saltAt`); false when X25519 refused. */
  const deriveKey = (base: number, saltAt: number, info: number, infoLength: number) => {
    if (raw._crypto_scalarmult(base + SHARED, base + SECRET, base + PEER) !== 0) return false;
    raw._crypto_kdf_hkdf_sha256_extract(base + PRK, base + saltAt, 32, base + SHARED, 32);
    raw._crypto_kdf_hkdf_sha256_expand(base + KEY, 32, info, infoLength, base + PRK);
    return true;
  };

  const records: RecordPrimitives = {
    seal(ephemeralSecret, recipient, info, nonce, ad, plaintext) {
      if (ephemeralSecret.length !== 32 || recipient.length !== 32 || nonce.length !== 24) return null;
      const infoAt = FIXED;
      const adAt = infoAt + info.length;
      const messageAt = adAt + ad.length;
      const ctAt = messageAt + plaintext.length;
      const used = ctAt + plaintext.length + TAG;
      const [base, heap] = scratch.reserve(used);
      try {
        place(heap, base, [[SECRET, ephemeralSecret], [PEER, recipient], [NONCE, nonce], [infoAt, info], [adAt, ad], [messageAt, plaintext]]);
        raw._crypto_scalarmult_base(base + PUBLIC, base + SECRET);
        if (!deriveKey(base, PUBLIC, base + infoAt, info.length)) return null;
        raw._crypto_aead_xchacha20poly1305_ietf_encrypt(
          base + ctAt, 0, base + messageAt, plaintext.length, 0, base + adAt, ad.length, 0, 0, base + NONCE, base + KEY,
        );
        return { publicKey: heap.slice(base + PUBLIC, base + PUBLIC + 32), ct: heap.slice(base + ctAt, base + used) };
      } finally {
        heap.fill(0, base, base + used);
      }
    },
    open(secretKey, epk, info, nonce, ad, ct) {
      if (secretKey.length !== 32 || epk.length !== 32 || nonce.length !== 24 || ct.length < TAG) return null;
      const infoAt = FIXED;
      const adAt = infoAt + info.length;
      const ctAt = adAt + ad.length;
      const messageAt = ctAt + ct.length;
      const length = ct.length - TAG;
      const used = messageAt + length;
      const [base, heap] = scratch.reserve(used);
      try {
        place(heap, base, [[SECRET, secretKey], [PEER, epk], [NONCE, nonce], [infoAt, info], [adAt, ad], [ctAt, ct]]);
        if (!deriveKey(base, PEER, base + infoAt, info.length)) return null;
        const failed = raw._crypto_aead_xchacha20poly1305_ietf_decrypt(
          base + messageAt, 0, 0, base + ctAt, ct.length, 0, base + adAt, ad.length, 0, base + NONCE, base + KEY,
        );
        return failed ? null : heap.slice(base + messageAt, base + used);
      } finally {
        heap.fill(0, base, base + used);
      }
    },
  };

  const x25519: X25519 = {
    kind: "webassembly",
    publicKey: async (secretKey) => publicKey(secretKey),
    sharedSecret: async (secretKey, peer) => sharedSecret(secretKey, peer),
    async generate(): Promise<EphemeralKey> {
      const secret = crypto.getRandomValues(new Uint8Array(32));
      const ephemeral: EphemeralKey = { publicKey: publicKey(secret), agree: async (peer) => sharedSecret(secret, peer) };
      return ephemeral;
    },
    records,
  };
  return x25519;
}

let loading: Promise<X25519 | null> | null = null;

/** libsodium's X25519 with its whole-record calls, or null where the library doesn't load. */
export function sodiumX25519(): Promise<X25519 | null> {
  loading ??= import("libsodium-wrappers")
    .then(async (module) => {
      const sodium = module.default;
      await sodium.ready;
      const raw = (sodium as unknown as { libsodium?: RawSodium }).libsodium;
      return raw && typeof raw._crypto_kdf_hkdf_sha256_expand === "function" ? sodiumParts(raw) : null;
    })
    .catch(() => null);
  return loading;
}
