// Linking two devices: one shows a code (a link, also drawn as a QR code), the other trusts the key in it
// and announces its own key through the backend, and the people holding them compare one fingerprint
// before the showing device trusts the newcomer.

import { fromBase64Url } from "./base64url";
import { keyFingerprint } from "./crypto";
import type { DeviceKey } from "./device-key";
import type { PairingCalls } from "./pairing-calls";
import { checkTrustable } from "./trust-store";

export const PAIRING_LINK_PREFIX = "vedadav://pair?";
export const PAIRING_POLL_MS = 2_000;
/** The name this Mac announces when it joins another device's code. */
export const JOINING_NAME = "Mac";

export const NOT_A_PAIRING_CODE = "That isn't an Morvo AI pairing code.";
export const OWN_PAIRING_CODE = "That code is from this device.";
export const PAIRING_CODE_EXPIRED = "This code has expired. Show a new one on the other device.";
export const PAIRING_FAILED = "Couldn't pair. Try again.";

const CODE_PATTERN = /^[A-Za-z0-9]{6,32}$/;
const EXPIRED_PATTERN = /expired|not found|not pending/;

/** A failure of linking whose message is meant for the user. */
export class PairingError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "PairingError";
  }
}

export interface PairingLink {
  code: string;
  deviceId: string;
  publicKey: string;
}

export interface PairingOffer {
  sessionId: string;
  code: string;
  /** The link text that the QR code carries. */
  qr: string;
}

export interface JoinedDevice {
  deviceId: string;
  publicKey: string;
  name: string | null;
  fingerprint: string;
}

export type PollAnswer =
  | { state: "expired" }
  | { state: "confirmed" }
  | { state: "waiting" }
  | { state: "joined"; device: JoinedDevice }
  /** Someone joined with an identity this Mac must never trust (its own id, no id, a key that isn't one). */
  | { state: "refused" };

/** Trusting a device through the session's sync controller. */
export interface Truster {
  trust(deviceId: string, publicKey: string): Promise<void>;
}

/** The link in the form every device writes it: form-encoded, so base64url padding reads "%3D". */
export function buildPairingLink(link: PairingLink): string {
  const query = new URLSearchParams([
    ["v", "1"],
    ["c", link.code],
    ["d", link.deviceId],
    ["k", link.publicKey],
  ]);
  return PAIRING_LINK_PREFIX + query.toString();
}

function isKey(text: string): boolean {
  try {
    return fromBase64Url(text).length === 32;
  } catch {
    return false;
  }
}

/** The link's parts, or null when the text (white space around it aside) isn't a pairing link. */
export function parsePairingLink(text: string): PairingLink | null {
  const trimmed = text.trim();
  if (!trimmed.startsWith(PAIRING_LINK_PREFIX)) return null;
  const query = new URLSearchParams(trimmed.slice(PAIRING_LINK_PREFIX.length));
  const code = query.get("c") ?? "";
  const deviceId = query.get("d") ?? "";
  const publicKey = query.get("k") ?? "";
  if (query.get("v") !== "1" || !code || !deviceId || !publicKey) return null;
  if (!CODE_PATTERN.test(code) || !isKey(publicKey)) return null;
  return { code, deviceId, publicKey };
}

/** Asks the backend for a code and builds this Mac's link around it. */
export async function startPairingOffer(calls: PairingCalls, key: DeviceKey): Promise<PairingOffer> {
  const { sessionId, code } = await calls.startPairing({ initiatorDeviceId: key.deviceId });
  return { sessionId, code, qr: buildPairingLink({ code, deviceId: key.deviceId, publicKey: key.publicKey }) };
}

/**
 * One look at the offer. A joined device is checked before it is offered for confirmation: the backend
 * relays whatever the joining side sent, and trusting this Mac's own id or a key that can't be sealed for
 * would break every later sync pass.
 */
export async function pollPairing(calls: PairingCalls, sessionId: string, key: DeviceKey): Promise<PollAnswer> {
  const record = await calls.getPairing({ sessionId });
  if (!record || record.status === "expired") return { state: "expired" };
  if (record.status === "confirmed") return { state: "confirmed" };
  if (record.status !== "joined" || record.targetDeviceId === null || record.targetPublicKey === null) return { state: "waiting" };
  const { targetDeviceId: deviceId, targetPublicKey: publicKey } = record;
  try {
    await checkTrustable(key, deviceId, publicKey);
  } catch {
    return { state: "refused" };
  }
  return { state: "joined", device: { deviceId, publicKey, name: record.targetName, fingerprint: keyFingerprint(publicKey) } };
}

/** The user saw the same fingerprint on both screens: trust exactly the key shown, then approve. */
export async function approvePairingDevice(calls: PairingCalls, controller: Truster, key: DeviceKey, sessionId: string, device: JoinedDevice): Promise<void> {
  await controller.trust(device.deviceId, device.publicKey);
  await calls.approvePairing({ sessionId, deviceId: key.deviceId });
}

/**
 * Joins another device's code. The showing device is trusted before the backend is asked and stays trusted
 * when the join fails: its key came with the link, and a fresh code only trusts it again. Answers the
 * fingerprint of this Mac's key, which the other device shows too.
 */
export async function joinWithPairingLink(calls: PairingCalls, controller: Truster, key: DeviceKey, text: string, name: string): Promise<{ fingerprint: string }> {
  const link = parsePairingLink(text);
  if (!link) throw new PairingError(NOT_A_PAIRING_CODE);
  if (link.deviceId === key.deviceId) throw new PairingError(OWN_PAIRING_CODE);
  await controller.trust(link.deviceId, link.publicKey);
  try {
    await calls.joinPairing({ code: link.code, deviceId: key.deviceId, publicKey: key.publicKey, name });
  } catch (error) {
    const message = error instanceof Error ? error.message : String(error);
    throw new PairingError(EXPIRED_PATTERN.test(message) ? PAIRING_CODE_EXPIRED : PAIRING_FAILED);
  }
  return { fingerprint: keyFingerprint(key.publicKey) };
}
