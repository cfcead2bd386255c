// This Mac's sync identity: a short device id and an X25519 key pair. The secret key and the id live in the
// keychain as two items; the public key is derived from the secret at every load and never stored.

import { publicKeyByLadder } from "./x25519";
import { randomBytes } from "@noble/ciphers/utils.js";
import { invoke } from "@/bridge/host";
import { fromBase64Url, toBase64Url } from "./base64url";
import type { RandomSource } from "./crypto";

export interface DeviceKey {
  /** Padded base64url of 8 random bytes (12 characters). */
  deviceId: string;
  /** The X25519 secret key, 32 bytes. */
  secretKey: Uint8Array;
  /** Padded base64url of the X25519 public key (44 characters). */
  publicKey: string;
}

export const DEVICE_SECRET_ITEM = "device-secret";
export const DEVICE_ID_ITEM = "device-id";

const SECRET_LENGTH = "device secret key must be 32 bytes";

export function deviceKeyFromSecret(secret: Uint8Array): DeviceKey {
  if (!(secret instanceof Uint8Array) || secret.length !== 32) throw new Error(SECRET_LENGTH);
  return { deviceId: "", secretKey: secret, publicKey: toBase64Url(publicKeyByLadder(secret)) };
}

export function createDeviceKey(random: RandomSource = randomBytes): DeviceKey {
  const key = deviceKeyFromSecret(random(32));
  return { ...key, deviceId: toBase64Url(random(8)) };
}

export function encodeSecretKey(secret: Uint8Array): string {
  return toBase64Url(secret);
}

export function decodeSecretKey(text: string): Uint8Array {
  const secret = fromBase64Url(text);
  if (secret.length !== 32) throw new Error(SECRET_LENGTH);
  return secret;
}

const readItem = (name: string) => invoke<string | null>("secret_get", { name });
const writeItem = (name: string, value: string) => invoke<null>("secret_set", { name, value });

// The secret is written first: a failure between the two writes leaves a secret without an id, which the
// next load treats as no identity at all, so a half-written identity is never used.
async function store(key: DeviceKey): Promise<void> {
  await writeItem(DEVICE_SECRET_ITEM, encodeSecretKey(key.secretKey));
  await writeItem(DEVICE_ID_ITEM, key.deviceId);
}

async function loadOrCreate(): Promise<DeviceKey> {
  const [secret, deviceId] = await Promise.all([readItem(DEVICE_SECRET_ITEM), readItem(DEVICE_ID_ITEM)]);
  if (typeof secret === "string" && secret !== "" && typeof deviceId === "string" && deviceId !== "") {
    return { ...deviceKeyFromSecret(decodeSecretKey(secret)), deviceId };
  }
  const key = createDeviceKey();
  await store(key);
  return key;
}

// Keychain work on the identity runs one piece at a time: callers that ask while a load runs share its
// result (so a first start creates exactly one identity), and an adoption waits for it.
let running: Promise<unknown> = Promise.resolve();
let loading: Promise<DeviceKey> | null = null;

function serialised<T>(work: () => Promise<T>): Promise<T> {
  const result = running.then(work, work);
  running = result.catch(() => undefined);
  return result;
}

export function loadOrCreateDeviceKey(): Promise<DeviceKey> {
  if (loading) return loading;
  const load = serialised(loadOrCreate).finally(() => {
    if (loading === load) loading = null;
  });
  loading = load;
  return load;
}

type IdentityListener = (key: DeviceKey) => void;
const listeners = new Set<IdentityListener>();

/**
 * Called after this Mac's identity was replaced by `adoptDeviceKey`; the sync session uses it to drop its
 * cached session so that the next pass opens one with the new identity. Returns the unsubscribe function.
 */
export function onDeviceKeyAdopted(listener: IdentityListener): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

/** Makes the given identity this Mac's own (the recovery restore). */
export function adoptDeviceKey(key: DeviceKey): Promise<void> {
  return serialised(async () => {
    await store(key);
    for (const listener of [...listeners]) listener(key);
  });
}
