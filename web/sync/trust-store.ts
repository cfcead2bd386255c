// The devices this Mac trusts: device id → public key, kept in local storage as "trustedDevices". Entries
// are only ever added, so a key that can't be sealed for is refused before it is stored.

import { loadStored, saveStored, type KeyValueStore } from "@/records/storage";
import { fromBase64Url, toBase64Url } from "./base64url";
import { sharedSecret } from "./crypto";

export const TRUST_STORE_NAME = "trustedDevices";

export interface TrustStore {
  get(deviceId: string): string | undefined;
  add(deviceId: string, publicKey: string): void;
  entries(): [string, string][];
}

/** The trust store in local storage; a missing or unreadable value reads as empty. */
export function storedTrust(storage?: KeyValueStore): TrustStore {
  const read = () => {
    const value = loadStored<unknown>(TRUST_STORE_NAME, {}, storage);
    const map = new Map<string, string>();
    if (value && typeof value === "object" && !Array.isArray(value)) {
      for (const [id, key] of Object.entries(value)) if (typeof key === "string") map.set(id, key);
    }
    return map;
  };
  return {
    get: (deviceId) => read().get(deviceId),
    add(deviceId, publicKey) {
      const map = read();
      map.set(deviceId, publicKey);
      if (!saveStored(TRUST_STORE_NAME, Object.fromEntries(map), storage)) throw new Error("The trusted devices couldn't be saved.");
    },
    entries: () => [...read()],
  };
}

export const isTrustedBy = (trust: TrustStore) => (deviceId: string, publicKey: string) => trust.get(deviceId) === publicKey;

/**
 * Refuses what would break every later seal or let a foreign key into this device's own slot: an empty id,
 * this device's own id, a key that isn't the one spelling of 32 bytes, and a low-order key.
 */
export async function checkTrustable(own: { deviceId: string; secretKey: Uint8Array }, deviceId: string, publicKey: string): Promise<void> {
  if (typeof deviceId !== "string" || deviceId === "") throw new Error("A device without an id can't be trusted.");
  if (deviceId === own.deviceId) throw new Error("This Mac can't trust itself as another device.");
  let bytes: Uint8Array;
  try {
    bytes = fromBase64Url(publicKey);
  } catch {
    bytes = new Uint8Array();
  }
  if (bytes.length !== 32 || toBase64Url(bytes) !== publicKey) throw new Error("The device's key isn't a valid public key.");
  try {
    await sharedSecret(own.secretKey, bytes);
  } catch {
    throw new Error("The device's key isn't a valid public key.");
  }
}
