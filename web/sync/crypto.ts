// Sync cryptography: what every device of an account (the phone application included) must produce and
// accept bit for bit. A row value leaves this Mac only as an `EncryptedRecord` sealed for one device
// (ephemeral X25519 → HKDF-SHA256 → XChaCha20-Poly1305, with table, row id and kind bound in as associated
// data); every operation carries, per receiving device, an HMAC-SHA256 tag under a key that only the sender
// and that receiver can derive; and two people compare a short fingerprint of a key when they link devices.
//
// The random source and the protocol labels are parameters so that the golden vectors in testdata/ can be
// reproduced exactly; production callers leave both at their defaults. Every operation that involves X25519
// is asynchronous: the page's X25519 is chosen on first use (x25519-choice.ts); where it is libsodium's, a whole
// record is sealed or opened in one call into it.

import { xchacha20poly1305 } from "@noble/ciphers/chacha.js";
import { randomBytes } from "@noble/ciphers/utils.js";
import { hkdf } from "@noble/hashes/hkdf.js";
import { hmac } from "@noble/hashes/hmac.js";
import { sha256 } from "@noble/hashes/sha2.js";
import { fromBase64Url, toBase64Url } from "./base64url";
import { SYNC_LABELS, type SyncLabels } from "./labels";
import type { EphemeralKey, X25519 } from "./x25519";
import { pageX25519 } from "./x25519-choice";

export const RECORD_VERSION = 1;

export const DECRYPTION_FAILED = "decryption failed: wrong key or tampered record";
const RECIPIENT_KEY_LENGTH = "recipient public key must be 32 bytes";

/** Fills a fresh array of the given length with secure random bytes. */
export type RandomSource = (length: number) => Uint8Array;

export interface EncryptedRecord {
  v: number;
  epk: string;
  nonce: string;
  ct: string;
}

export interface RecordContext {
  table: string;
  rowId: string;
  kind: string;
}

/** The fields of a sync operation that its tag covers (its time stamp and other devices' payloads are not). */
export interface TaggedOpFields {
  id: string;
  deviceId: string;
  table: string;
  rowId: string;
  kind: string;
  rev: number;
}

export interface SealOptions {
  /** Where the ephemeral secret key and the nonce come from; without it, the platform makes both. */
  random?: RandomSource;
  labels?: SyncLabels;
  /** The X25519 to use instead of the page's own (tests compare the two). */
  x25519?: X25519;
}

export interface OpenOptions {
  labels?: SyncLabels;
  x25519?: X25519;
}

const utf8 = new TextEncoder();

/**
 * X25519 that refuses low-order public keys. Their shared secret is all zeros whatever the secret key, so
 * anything keyed from it could be read or forged by anyone; no record is sealed, opened or tagged under it.
 */
export async function sharedSecret(secretKey: Uint8Array, publicKey: Uint8Array, x25519?: X25519): Promise<Uint8Array> {
  return checkedShared(async () => (x25519 ?? (await pageX25519())).sharedSecret(secretKey, publicKey));
}

async function checkedShared(agree: () => Promise<Uint8Array>): Promise<Uint8Array> {
  let shared: Uint8Array;
  try {
    shared = await agree();
  } catch {
    throw new Error(DECRYPTION_FAILED);
  }
  let bits = 0;
  for (const byte of shared) bits |= byte;
  if (bits === 0) throw new Error(DECRYPTION_FAILED);
  return shared;
}

/** The key of one record: HKDF-SHA256(shared secret, salt = the ephemeral public key, info = record label). */
export function recordKey(shared: Uint8Array, ephemeralPublicKey: Uint8Array, labels: SyncLabels = SYNC_LABELS): Uint8Array {
  return hkdf(sha256, shared, ephemeralPublicKey, labelBytes(labels), 32);
}

/**
 * The key that tags between this device and one peer are made with. Both ends derive the same key from
 * their own secret key and the other's public key; HKDF runs without a salt (32 zero bytes).
 */
export async function pairwiseTagKey(
  secretKey: Uint8Array,
  peerPublicKey: string,
  labels: SyncLabels = SYNC_LABELS,
  x25519?: X25519,
): Promise<Uint8Array> {
  const shared = await sharedSecret(secretKey, fromBase64Url(peerPublicKey), x25519);
  return hkdf(sha256, shared, undefined, utf8.encode(labels.operationKey), 32);
}

const labelTexts = new WeakMap<SyncLabels, Uint8Array>();

/** The record label as bytes, encoded once per label set. */
function labelBytes(labels: SyncLabels): Uint8Array {
  let bytes = labelTexts.get(labels);
  if (!bytes) {
    bytes = utf8.encode(labels.record);
    labelTexts.set(labels, bytes);
  }
  return bytes;
}

function associatedData(context: RecordContext): Uint8Array {
  return utf8.encode(`${RECORD_VERSION}|${context.table}|${context.rowId}|${context.kind}`);
}

/** Seals one row value for one device. */
export async function encryptRecord(
  recipientPublicKey: string,
  plaintext: Uint8Array,
  context: RecordContext,
  options: SealOptions = {},
): Promise<EncryptedRecord> {
  const labels = options.labels ?? SYNC_LABELS;
  const recipient = fromBase64Url(recipientPublicKey);
  if (recipient.length !== 32) throw new Error(RECIPIENT_KEY_LENGTH);
  const x25519 = options.x25519 ?? (await pageX25519());
  if (x25519.records) {
    // One call does the key agreement, HKDF and the cipher; the ephemeral secret is wiped inside it.
    const secret = (options.random ?? randomBytes)(32);
    const nonce = (options.random ?? randomBytes)(24);
    const sealed = x25519.records.seal(secret, recipient, labelBytes(labels), nonce, associatedData(context), plaintext);
    if (!options.random) secret.fill(0);
    if (!sealed) throw new Error(DECRYPTION_FAILED);
    return { v: RECORD_VERSION, epk: toBase64Url(sealed.publicKey), nonce: toBase64Url(nonce), ct: toBase64Url(sealed.ct) };
  }
  let ephemeral: EphemeralKey;
  if (options.random) {
    const secret = options.random(32);
    ephemeral = { publicKey: await x25519.publicKey(secret), agree: (peer) => x25519.sharedSecret(secret, peer) };
  } else {
    ephemeral = await x25519.generate();
  }
  const key = recordKey(await checkedShared(() => ephemeral.agree(recipient)), ephemeral.publicKey, labels);
  const nonce = (options.random ?? randomBytes)(24);
  const ct = xchacha20poly1305(key, nonce, associatedData(context)).encrypt(plaintext);
  return { v: RECORD_VERSION, epk: toBase64Url(ephemeral.publicKey), nonce: toBase64Url(nonce), ct: toBase64Url(ct) };
}

/** Opens a record sealed for this device under the row it claims to belong to. */
export async function decryptRecord(
  secretKey: Uint8Array,
  record: EncryptedRecord,
  context: RecordContext,
  options: OpenOptions = {},
): Promise<Uint8Array> {
  if (record.v !== RECORD_VERSION) throw new Error(`unsupported record version ${record.v}`);
  const labels = options.labels ?? SYNC_LABELS;
  const epk = fromBase64Url(record.epk);
  const nonce = fromBase64Url(record.nonce);
  const x25519 = options.x25519 ?? (await pageX25519());
  if (x25519.records) {
    let opened: Uint8Array | null = null;
    try {
      opened = x25519.records.open(secretKey, epk, labelBytes(labels), nonce, associatedData(context), fromBase64Url(record.ct));
    } catch {
      // A malformed ct, like every other failure here, reads as a record that isn't this device's.
    }
    if (!opened) throw new Error(DECRYPTION_FAILED);
    return opened;
  }
  const key = recordKey(await sharedSecret(secretKey, epk, x25519), epk, labels);
  try {
    return xchacha20poly1305(key, nonce, associatedData(context)).decrypt(fromBase64Url(record.ct));
  } catch {
    throw new Error(DECRYPTION_FAILED);
  }
}

/** The eight lines that the tag of an operation for one receiving device covers, as UTF-8. */
export function opAuthMessage(
  op: TaggedOpFields,
  payload: EncryptedRecord | null | undefined,
  labels: SyncLabels = SYNC_LABELS,
): Uint8Array {
  if (!Number.isSafeInteger(op.rev) || op.rev < 0) throw new Error(`invalid operation revision ${op.rev}`);
  const sealed = payload ? [payload.v, payload.epk, payload.nonce, payload.ct].join("|") : "-";
  const lines = [labels.operation, op.id, op.deviceId, op.table, op.rowId, op.kind, String(op.rev), sealed];
  return utf8.encode(lines.join("\n"));
}

/** The tag this device addresses to a peer (or to itself): base64url of HMAC-SHA256 under the pairwise key. */
export async function signOp(
  secretKey: Uint8Array,
  peerPublicKey: string,
  message: Uint8Array,
  labels: SyncLabels = SYNC_LABELS,
  x25519?: X25519,
): Promise<string> {
  return toBase64Url(hmac(sha256, await pairwiseTagKey(secretKey, peerPublicKey, labels, x25519), message));
}

/** Compares every byte, so the time taken does not tell how much of a forged tag was right. */
export function sameBytes(a: Uint8Array, b: Uint8Array): boolean {
  if (a.length !== b.length) return false;
  let difference = 0;
  for (let i = 0; i < a.length; i++) difference |= a[i] ^ b[i];
  return difference === 0;
}

/** True only for the tag that the peer made for this device over exactly this message; never throws. */
export async function verifyOpTag(
  secretKey: Uint8Array,
  peerPublicKey: string,
  message: Uint8Array,
  tag: string,
  labels: SyncLabels = SYNC_LABELS,
  x25519?: X25519,
): Promise<boolean> {
  try {
    const given = fromBase64Url(tag);
    const expected = hmac(sha256, await pairwiseTagKey(secretKey, peerPublicKey, labels, x25519), message);
    return sameBytes(given, expected);
  } catch {
    return false;
  }
}

/** The first six bytes of a digest as "xxxx-xxxx-xxxx" in lower-case hexadecimal. */
export function formatFingerprint(digest: Uint8Array): string {
  let hex = "";
  for (let i = 0; i < 6; i++) hex += digest[i].toString(16).padStart(2, "0");
  return `${hex.slice(0, 4)}-${hex.slice(4, 8)}-${hex.slice(8, 12)}`;
}

/** What two people compare when they link devices: a short digest of the joining device's public key. */
export function keyFingerprint(publicKey: string): string {
  return formatFingerprint(sha256(fromBase64Url(publicKey)));
}
