import { describe, expect, it } from "vitest";
import { toBase64Url } from "./base64url";
import { createDeviceKey } from "./device-key";
import type { PairingCalls, PairingRecord } from "./pairing-calls";
import {
  buildPairingLink,
  joinWithPairingLink,
  NOT_A_PAIRING_CODE,
  OWN_PAIRING_CODE,
  PAIRING_CODE_EXPIRED,
  PAIRING_FAILED,
  PairingError,
  parsePairingLink,
  pollPairing,
} from "./pairing";

const key = (fill: number) => toBase64Url(new Uint8Array(32).fill(fill));
const K = key(7);
const D = "AQIDBAUGBwg="; // 8 bytes, as device ids are
const link = (params: [string, string][]) => `vedadav://pair?${new URLSearchParams(params)}`;
const mac = createDeviceKey();

describe("the pairing link", () => {
  it("writes v, c, d, k in that order, with the padding form-encoded", () => {
    const text = buildPairingLink({ code: "ABCD2345", deviceId: D, publicKey: K });
    expect(text).toBe(`vedadav://pair?v=1&c=ABCD2345&d=AQIDBAUGBwg%3D&k=${K.replace("=", "%3D")}`);
    expect(text.match(/%3D/g)).toHaveLength(2);
    expect(parsePairingLink(text)).toEqual({ code: "ABCD2345", deviceId: D, publicKey: K });
  });

  it.each([
    ["v 2", link([["v", "2"], ["c", "ABCD2345"], ["d", D], ["k", K]])],
    ["no v", link([["c", "ABCD2345"], ["d", D], ["k", K]])],
    ["a 5-character code", link([["v", "1"], ["c", "ABCD2"], ["d", D], ["k", K]])],
    ["a 33-character code", link([["v", "1"], ["c", "A".repeat(33)], ["d", D], ["k", K]])],
    ["a code with a hyphen", link([["v", "1"], ["c", "ABCD-2345"], ["d", D], ["k", K]])],
    ["an empty device id", link([["v", "1"], ["c", "ABCD2345"], ["d", ""], ["k", K]])],
    ["a 31-byte key", link([["v", "1"], ["c", "ABCD2345"], ["d", D], ["k", toBase64Url(new Uint8Array(31))]])],
    ["a 33-byte key", link([["v", "1"], ["c", "ABCD2345"], ["d", D], ["k", toBase64Url(new Uint8Array(33))]])],
    ["an unpadded key", link([["v", "1"], ["c", "ABCD2345"], ["d", D], ["k", K.replace("=", "")]])],
    ["a key in plain base64", link([["v", "1"], ["c", "ABCD2345"], ["d", D], ["k", toBase64Url(new Uint8Array(32).fill(0xff)).replace(/_/g, "/")]])],
    ["another scheme", `https://pair?v=1&c=ABCD2345&d=${encodeURIComponent(D)}&k=${encodeURIComponent(K)}`],
    ["white space inside", ` vedadav://pair? v=1&c=ABCD2345&d=${encodeURIComponent(D)}&k=${encodeURIComponent(K)}`],
    ["nothing", ""],
  ])("refuses %s", (_name, text) => {
    expect(parsePairingLink(text)).toBeNull();
  });

  it.each([
    ["white space around it", (text: string) => `  \n\t${text} \r\n`],
    ["the padding written as is", (text: string) => text.replace(/%3D/g, "=")],
    ["a code of 6 and of 32 characters", (text: string) => text],
  ])("reads it with %s", (_name, change) => {
    const text = change(buildPairingLink({ code: "abc123", deviceId: D, publicKey: K }));
    expect(parsePairingLink(text)).toEqual({ code: "abc123", deviceId: D, publicKey: K });
    expect(parsePairingLink(buildPairingLink({ code: "Z9".repeat(16), deviceId: D, publicKey: K }))?.code).toBe("Z9".repeat(16));
  });
});

/** Pairing calls that answer from a table and record what they were asked. */
function fakeCalls(answers: { getPairing?: PairingRecord | null; joinPairing?: Error } = {}) {
  const asked: [string, unknown][] = [];
  const calls: PairingCalls = {
    startPairing: async (args) => (asked.push(["start", args]), { sessionId: "s1", code: "ABCD2345" }),
    joinPairing: async (args) => {
      asked.push(["join", args]);
      if (answers.joinPairing) throw answers.joinPairing;
    },
    getPairing: async () => answers.getPairing ?? null,
    approvePairing: async (args) => void asked.push(["approve", args]),
    cancelPairing: async (args) => void asked.push(["cancel", args]),
    putKeyEnvelope: async () => undefined,
    listKeyEnvelopes: async () => [],
  };
  return { calls, asked };
}

function fakeTruster() {
  const trusted: [string, string][] = [];
  return { trusted, trust: async (deviceId: string, publicKey: string) => void trusted.push([deviceId, publicKey]) };
}

describe("one look at an offer", () => {
  const phone = createDeviceKey();
  const record = (status: string, changes: Partial<PairingRecord> = {}): PairingRecord => ({
    status,
    targetDeviceId: phone.deviceId,
    targetPublicKey: phone.publicKey,
    targetName: "iPhone",
    ...changes,
  });
  it.each([
    ["no session", null, "expired"],
    ["an expired one", record("expired"), "expired"],
    ["a confirmed one", record("confirmed"), "confirmed"],
    ["a pending one", record("pending", { targetDeviceId: null, targetPublicKey: null }), "waiting"],
    ["a joined one without a key", record("joined", { targetPublicKey: null }), "waiting"],
    ["a cancelled one", record("cancelled"), "waiting"],
    ["one joined with this Mac's id", record("joined", { targetDeviceId: mac.deviceId }), "refused"],
    ["one joined with an empty id", record("joined", { targetDeviceId: "" }), "refused"],
    ["one joined with a 31-byte key", record("joined", { targetPublicKey: toBase64Url(new Uint8Array(31)) }), "refused"],
    ["one joined with a low-order key", record("joined", { targetPublicKey: toBase64Url(new Uint8Array(32)) }), "refused"],
  ])("reads %s as %s", async (_name, answer, state) => {
    const { calls } = fakeCalls({ getPairing: answer });
    expect((await pollPairing(calls, "s1", mac)).state).toBe(state);
  });

  it("offers a joined device with the fingerprint of its key", async () => {
    const { calls } = fakeCalls({ getPairing: record("joined") });
    const answer = await pollPairing(calls, "s1", mac);
    expect(answer).toEqual({ state: "joined", device: { deviceId: phone.deviceId, publicKey: phone.publicKey, name: "iPhone", fingerprint: expect.stringMatching(/^[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}$/) } });
  });
});

describe("joining another device's code", () => {
  const phone = createDeviceKey();
  const phoneLink = buildPairingLink({ code: "ABCD2345", deviceId: phone.deviceId, publicKey: phone.publicKey });

  it.each([
    ["a text that isn't a link", "hello", undefined, NOT_A_PAIRING_CODE, false],
    ["this Mac's own link", buildPairingLink({ code: "ABCD2345", deviceId: mac.deviceId, publicKey: mac.publicKey }), undefined, OWN_PAIRING_CODE, false],
    ["a code the backend doesn't know", phoneLink, new Error("pairing code not found"), PAIRING_CODE_EXPIRED, true],
    ["an expired code", phoneLink, new Error("pairing code expired"), PAIRING_CODE_EXPIRED, true],
    ["a session that isn't pending", phoneLink, new Error("pairing session not pending"), PAIRING_CODE_EXPIRED, true],
    ["any other failure", phoneLink, new Error("Sign in first."), PAIRING_FAILED, true],
  ])("refuses %s, and keeps the trust of a parsed link", async (_name, text, failure, message, trustsPhone) => {
    const { calls } = fakeCalls({ joinPairing: failure });
    const truster = fakeTruster();
    const joining = joinWithPairingLink(calls, truster, mac, text, "Mac");
    await expect(joining).rejects.toBeInstanceOf(PairingError);
    await expect(joining).rejects.toThrow(message);
    expect(truster.trusted).toEqual(trustsPhone ? [[phone.deviceId, phone.publicKey]] : []);
  });
});
