// Test support: the scripted phone's side of linking. It builds and reads pairing links on its own and calls
// the backend's pairing functions directly, so a fault in the Mac's pairing code can't hide on both ends.

import { keyFingerprint } from "../crypto";
import type { PhonePeer } from "./phone-peer";

export interface PhoneOffer {
  sessionId: string;
  code: string;
  /** The link the phone shows as its QR code. */
  link: string;
}

export interface PhonePairingState {
  status: string;
  targetDeviceId: string | null;
  targetPublicKey: string | null;
  targetName: string | null;
}

/** The phone shows a code: a pairing session and the link that carries its id and key. */
export async function phoneShowCode(phone: PhonePeer): Promise<PhoneOffer> {
  const { sessionId, code } = await phone.calls.mutation<{ sessionId: string; code: string }>("devices:startPairing", { initiatorDeviceId: phone.deviceId });
  const link = `vedadav://pair?v=1&c=${encodeURIComponent(code)}&d=${encodeURIComponent(phone.deviceId)}&k=${encodeURIComponent(phone.key.publicKey)}`;
  return { sessionId, code, link };
}

/** The phone scans a link: it trusts the showing device, joins, and answers the fingerprint it now shows. */
export async function phoneJoinLink(phone: PhonePeer, link: string, name = "iPhone"): Promise<{ fingerprint: string; deviceId: string; publicKey: string }> {
  const query = new URL(link.trim().replace(/^vedadav:\/\/pair\?/, "https://pair.invalid/?")).searchParams;
  const [code, deviceId, publicKey] = ["c", "d", "k"].map((name) => query.get(name) ?? "");
  if (!link.trim().startsWith("vedadav://pair?") || query.get("v") !== "1" || !code || !deviceId || !publicKey) throw new Error(`not a pairing link: ${link}`);
  await phone.trust(deviceId, publicKey);
  await phone.calls.mutation("devices:joinPairing", { code, deviceId: phone.deviceId, publicKey: phone.key.publicKey, name });
  return { fingerprint: keyFingerprint(phone.key.publicKey), deviceId, publicKey };
}

/** One look at the phone's own offer. */
export function phonePoll(phone: PhonePeer, sessionId: string): Promise<PhonePairingState | null> {
  return phone.calls.query<PhonePairingState | null>("devices:getPairing", { sessionId });
}

/** Polls until someone joined the phone's offer; answers the joined device and the fingerprint the phone shows. */
export async function phoneWaitForJoin(phone: PhonePeer, sessionId: string, timeoutMs = 30_000): Promise<{ deviceId: string; publicKey: string; fingerprint: string }> {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const state = await phonePoll(phone, sessionId);
    if (state?.status === "joined" && state.targetDeviceId && state.targetPublicKey) {
      return { deviceId: state.targetDeviceId, publicKey: state.targetPublicKey, fingerprint: keyFingerprint(state.targetPublicKey) };
    }
    if (Date.now() > deadline) throw new Error(`nobody joined the phone's code; the session reads ${JSON.stringify(state)}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

/** The person holding the phone saw the same fingerprint: the phone trusts the joined device and approves. */
export async function phoneApprove(phone: PhonePeer, sessionId: string, joined: { deviceId: string; publicKey: string }): Promise<void> {
  await phone.trust(joined.deviceId, joined.publicKey);
  await phone.calls.mutation("devices:approvePairing", { sessionId, deviceId: phone.deviceId });
}
