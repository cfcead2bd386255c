// The backend functions that link devices: pairing sessions and the key envelopes of recovery phrases.
// They go out on the session's one backend client, each with the current token.

import type { SyncBindings } from "./sync-server";

/** A pairing session as the backend answers it. */
export interface PairingRecord {
  status: string;
  targetDeviceId: string | null;
  targetPublicKey: string | null;
  targetName: string | null;
}

export interface StoredKeyEnvelope {
  deviceId: string;
  /** The JSON text of the envelope. */
  encEnvelope: string;
}

export interface PairingCalls {
  startPairing(args: { initiatorDeviceId: string }): Promise<{ sessionId: string; code: string }>;
  joinPairing(args: { code: string; deviceId: string; publicKey: string; name: string }): Promise<void>;
  getPairing(args: { sessionId: string }): Promise<PairingRecord | null>;
  approvePairing(args: { sessionId: string; deviceId: string }): Promise<void>;
  cancelPairing(args: { sessionId: string }): Promise<void>;
  putKeyEnvelope(args: StoredKeyEnvelope): Promise<void>;
  listKeyEnvelopes(): Promise<StoredKeyEnvelope[]>;
}

const text = (value: unknown): string | null => (typeof value === "string" ? value : null);

function pairingRecord(answer: unknown): PairingRecord | null {
  if (!answer || typeof answer !== "object") return null;
  const record = answer as Record<string, unknown>;
  return {
    status: text(record.status) ?? "",
    targetDeviceId: text(record.targetDeviceId),
    targetPublicKey: text(record.targetPublicKey),
    targetName: text(record.targetName),
  };
}

export function pairingCalls(bindings: SyncBindings): PairingCalls {
  return {
    async startPairing(args) {
      const answer = await bindings.mutation<{ sessionId?: unknown; code?: unknown } | null>("devices:startPairing", args);
      const sessionId = text(answer?.sessionId);
      const code = text(answer?.code);
      if (!sessionId || !code) throw new Error("The cloud didn't answer with a pairing code.");
      return { sessionId, code };
    },
    async joinPairing(args) {
      await bindings.mutation("devices:joinPairing", args);
    },
    getPairing: async (args) => pairingRecord(await bindings.query("devices:getPairing", args)),
    async approvePairing(args) {
      await bindings.mutation("devices:approvePairing", args);
    },
    async cancelPairing(args) {
      await bindings.mutation("devices:cancelPairing", args);
    },
    async putKeyEnvelope(args) {
      await bindings.mutation("devices:putKeyEnvelope", { ...args });
    },
    async listKeyEnvelopes() {
      const answer = await bindings.query<unknown>("devices:listKeyEnvelopes", {});
      if (!Array.isArray(answer)) return [];
      return answer
        .filter((e) => e && typeof e.deviceId === "string" && typeof e.encEnvelope === "string")
        .map((e) => ({ deviceId: e.deviceId as string, encEnvelope: e.encEnvelope as string }));
    },
  };
}
