// The recovery phrase: twelve words that let a new Mac take over a lost device's place. This Mac's secret
// key is sealed under a key derived from the words (the key envelope) and kept on the backend beside the
// device id; given the same words, a new Mac opens the envelope and becomes that device again.
//
// The words are only a high-entropy password: they come from the standard word list, but nothing here uses
// that standard's seed derivation, and a phrase whose checksum is wrong is not refused (it opens nothing).

import { entropyToMnemonic } from "@scure/bip39";
import { wordlist as english } from "@scure/bip39/wordlists/english.js";
import { xchacha20poly1305 } from "@noble/ciphers/chacha.js";
import { randomBytes } from "@noble/ciphers/utils.js";
import { argon2idAsync } from "@noble/hashes/argon2.js";
import { fromBase64Url, toBase64Url } from "./base64url";
import type { RandomSource } from "./crypto";
import { deviceKeyFromSecret, type DeviceKey } from "./device-key";
import { RECOVERY_LABELS, type RecoveryLabels } from "./labels";
import type { PairingCalls } from "./pairing-calls";

export const ENVELOPE_VERSION = 1;

/** The Argon2id cost of the phrase key; the phone derives the same key, so these never change alone. */
export const PHRASE_KEY_COST = Object.freeze({ t: 3, m: 65_536, p: 1, dkLen: 32 });

export interface KeyEnvelope {
  v: number;
  nonce: string;
  ct: string;
}

/** The backend's envelope functions, which the sync session's linking calls carry. */
export type EnvelopeCalls = Pick<PairingCalls, "putKeyEnvelope" | "listKeyEnvelopes">;

export interface RecoveryOptions {
  random?: RandomSource;
  labels?: RecoveryLabels;
}

const utf8 = new TextEncoder();

/** Twelve words from 128 bits of secure randomness, the last one carrying the checksum. */
export function newRecoveryPhrase(random: RandomSource = randomBytes): string {
  return entropyToMnemonic(random(16), english);
}

/** What the key is derived from: compatibility forms folded, ends trimmed, lower case, single spaces. */
export function normalisePhrase(text: string): string {
  return text.normalize("NFKD").trim().toLowerCase().replace(/\s+/g, " ");
}

/**
 * Argon2id of the normalised phrase. The asynchronous form yields to the page between slices of work, so
 * the window keeps painting during the 64 MiB derivation; its bytes are those of the blocking form.
 */
export function phraseKey(phrase: string, labels: RecoveryLabels = RECOVERY_LABELS): Promise<Uint8Array> {
  return argon2idAsync(utf8.encode(normalisePhrase(phrase)), utf8.encode(labels.salt), { ...PHRASE_KEY_COST });
}

// Binding the device id in means an envelope moved to another id on the backend doesn't open there.
const envelopeData = (deviceId: string, labels: RecoveryLabels) => utf8.encode(labels.envelopePrefix + deviceId);

export async function sealKeyEnvelope(
  secretKey: Uint8Array,
  deviceId: string,
  phrase: string,
  key?: Uint8Array,
  options: RecoveryOptions = {},
): Promise<KeyEnvelope> {
  const labels = options.labels ?? RECOVERY_LABELS;
  const sealingKey = key ?? (await phraseKey(phrase, labels));
  const nonce = (options.random ?? randomBytes)(24);
  const ct = xchacha20poly1305(sealingKey, nonce, envelopeData(deviceId, labels)).encrypt(secretKey);
  return { v: ENVELOPE_VERSION, nonce: toBase64Url(nonce), ct: toBase64Url(ct) };
}

/** The sealed secret key, or null when anything about the envelope, the id or the phrase is wrong. */
export async function openKeyEnvelope(
  envelope: unknown,
  deviceId: string,
  phrase: string,
  key?: Uint8Array,
  labels: RecoveryLabels = RECOVERY_LABELS,
): Promise<Uint8Array | null> {
  try {
    const { nonce, ct } = envelope as KeyEnvelope;
    const openingKey = key ?? (await phraseKey(phrase, labels));
    return xchacha20poly1305(openingKey, fromBase64Url(nonce), envelopeData(deviceId, labels)).decrypt(fromBase64Url(ct));
  } catch {
    return null;
  }
}

/** Makes a phrase and stores this device's key sealed under it; the phrase is shown once and kept nowhere. */
export async function createRecoveryPhrase(calls: EnvelopeCalls, device: DeviceKey, options: RecoveryOptions = {}): Promise<string> {
  const phrase = newRecoveryPhrase(options.random);
  const envelope = await sealKeyEnvelope(device.secretKey, device.deviceId, phrase, undefined, options);
  await calls.putKeyEnvelope({ deviceId: device.deviceId, encEnvelope: JSON.stringify(envelope) });
  return phrase;
}

function parseEnvelope(text: unknown): unknown {
  if (typeof text !== "string") return null;
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}

/** Every identity of the account that the phrase opens, in the backend's order. */
export async function restoreFromRecoveryPhrase(calls: EnvelopeCalls, phrase: string, labels: RecoveryLabels = RECOVERY_LABELS): Promise<DeviceKey[]> {
  const entries = await calls.listKeyEnvelopes();
  if (!Array.isArray(entries) || entries.length === 0) return [];
  const key = await phraseKey(phrase, labels);
  const opened: DeviceKey[] = [];
  for (const entry of entries) {
    const deviceId = entry?.deviceId;
    const envelope = parseEnvelope(entry?.encEnvelope);
    if (typeof deviceId !== "string" || envelope === null || typeof envelope !== "object") continue;
    const secret = await openKeyEnvelope(envelope, deviceId, phrase, key, labels);
    if (!secret) continue;
    try {
      opened.push({ ...deviceKeyFromSecret(secret), deviceId });
    } catch {
      // A sealed value that isn't a 32-byte key is no identity.
    }
  }
  return opened;
}
