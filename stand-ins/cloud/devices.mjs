// Devices of an account, pairing sessions, key envelopes and the heartbeat.
//
// Pairing codes are 8 characters from capital letters and digits (the link accepts 6 to 32 letters and
// digits) and expire 10 minutes after they are shown. A session moves pending -> joined -> confirmed, or to
// cancelled; pending and joined sessions become expired when their time is up. Errors of the join name
// the reason with the words "not found", "expired" or "not pending", which the page matches.
//
// Key envelopes: one per device id (storing again replaces it); devices:listKeyEnvelopes answers them in
// the order they were last stored, newest first.

import { randomInt } from "node:crypto";
import { CloudError, randomHex } from "./state.mjs";

export const PAIRING_TTL_MS = 10 * 60 * 1000;
const CODE_ALPHABET = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
const MAX_ENVELOPE_CHARS = 8192;

function makeCode(account) {
  for (;;) {
    let code = "";
    for (let i = 0; i < 8; i += 1) code += CODE_ALPHABET[randomInt(CODE_ALPHABET.length)];
    if (![...account.pairings.values()].some((p) => p.code === code)) return code;
  }
}

/** The status as callers see it: pending and joined sessions whose time is up read as expired. */
function statusOf(pairing, now) {
  if ((pairing.status === "pending" || pairing.status === "joined") && pairing.expiresAt <= now) return "expired";
  return pairing.status;
}

function pairingById(account, sessionId) {
  const pairing = account.pairings.get(sessionId);
  if (!pairing) throw new CloudError("pairing session not found");
  return pairing;
}

function device(account, deviceId) {
  const found = account.devices.get(deviceId);
  if (!found) throw new CloudError(`device ${deviceId} is not registered`);
  return found;
}

export const deviceFunctions = {
  "devices:register": {
    kind: "mutation",
    args: { deviceId: "string", publicKey: "string", platform: "string", name: "string?" },
    run({ account, args, now }) {
      if (!args.deviceId || !args.publicKey) throw new CloudError("devices:register: deviceId and publicKey must not be empty");
      const known = account.devices.get(args.deviceId);
      if (known) {
        Object.assign(known, { publicKey: args.publicKey, platform: args.platform, name: args.name ?? known.name, lastSeenAt: now });
      } else {
        account.devices.set(args.deviceId, {
          deviceId: args.deviceId,
          publicKey: args.publicKey,
          platform: args.platform,
          name: args.name ?? null,
          registeredAt: now,
          lastSeenAt: now,
          accepting: false,
        });
      }
      return null;
    },
  },
  "devices:list": {
    kind: "query",
    args: {},
    run: ({ account }) => [...account.devices.values()].map((d) => ({ ...d })),
  },
  "devices:heartbeat": {
    kind: "mutation",
    args: { deviceId: "string", accepting: "boolean" },
    run({ account, args, now }) {
      const found = device(account, args.deviceId);
      found.lastSeenAt = now;
      found.accepting = args.accepting;
      return null;
    },
  },
  "devices:startPairing": {
    kind: "mutation",
    args: { initiatorDeviceId: "string" },
    run({ account, args, now }) {
      const sessionId = `pair_${randomHex(12)}`;
      const code = makeCode(account);
      account.pairings.set(sessionId, {
        sessionId,
        code,
        initiatorDeviceId: args.initiatorDeviceId,
        status: "pending",
        createdAt: now,
        expiresAt: now + PAIRING_TTL_MS,
        targetDeviceId: null,
        targetPublicKey: null,
        targetName: null,
      });
      return { sessionId, code };
    },
  },
  "devices:joinPairing": {
    kind: "mutation",
    args: { code: "string", deviceId: "string", publicKey: "string", name: "string" },
    run({ account, args, now }) {
      const pairing = [...account.pairings.values()].find((p) => p.code === args.code);
      if (!pairing) throw new CloudError("pairing code not found");
      const status = statusOf(pairing, now);
      if (status === "expired") throw new CloudError("pairing code expired");
      if (status !== "pending") throw new CloudError("pairing session not pending");
      if (args.deviceId === pairing.initiatorDeviceId) throw new CloudError("a device can't join its own pairing code");
      Object.assign(pairing, { status: "joined", targetDeviceId: args.deviceId, targetPublicKey: args.publicKey, targetName: args.name });
      return null;
    },
  },
  "devices:getPairing": {
    kind: "query",
    args: { sessionId: "string" },
    run({ account, args, now }) {
      const pairing = account.pairings.get(args.sessionId);
      if (!pairing) return null;
      return {
        status: statusOf(pairing, now),
        targetDeviceId: pairing.targetDeviceId,
        targetPublicKey: pairing.targetPublicKey,
        targetName: pairing.targetName,
        expiresAt: pairing.expiresAt,
      };
    },
  },
  "devices:approvePairing": {
    kind: "mutation",
    args: { sessionId: "string", deviceId: "string" },
    run({ account, args, now }) {
      const pairing = pairingById(account, args.sessionId);
      if (args.deviceId !== pairing.initiatorDeviceId) throw new CloudError("only the device that showed the code can approve it");
      const status = statusOf(pairing, now);
      if (status === "expired") throw new CloudError("pairing session expired");
      if (status !== "joined") throw new CloudError("pairing session not pending");
      pairing.status = "confirmed";
      return null;
    },
  },
  "devices:cancelPairing": {
    kind: "mutation",
    args: { sessionId: "string" },
    run({ account, args, now }) {
      const pairing = pairingById(account, args.sessionId);
      const status = statusOf(pairing, now);
      if (status === "confirmed") throw new CloudError("pairing session not pending");
      if (status === "pending" || status === "joined") pairing.status = "cancelled";
      return null;
    },
  },
  "devices:putKeyEnvelope": {
    kind: "mutation",
    args: { deviceId: "string", encEnvelope: "string" },
    run({ account, args, now }) {
      if (!args.deviceId) throw new CloudError("devices:putKeyEnvelope: deviceId must not be empty");
      if (args.encEnvelope.length > MAX_ENVELOPE_CHARS) throw new CloudError("devices:putKeyEnvelope: the envelope is too large");
      account.envelopeOrder += 1;
      account.envelopes.set(args.deviceId, { deviceId: args.deviceId, encEnvelope: args.encEnvelope, storedAt: now, order: account.envelopeOrder });
      return null;
    },
  },
  "devices:listKeyEnvelopes": {
    kind: "query",
    args: {},
    run: ({ account }) =>
      [...account.envelopes.values()].sort((a, b) => b.order - a.order).map(({ deviceId, encEnvelope }) => ({ deviceId, encEnvelope })),
  },
};
