// The backend functions the sync engine calls, and the adapter that turns engine calls into them.

import { BackendClient, BackendError } from "./backend-client";
import { fromWire, pushBatches, type SyncOp, type WireOp } from "./sync-ops";

export const SIGN_IN_FIRST = "Sign in first.";

export interface SyncBindings {
  query<T = unknown>(name: string, args: Record<string, unknown>): Promise<T>;
  mutation<T = unknown>(name: string, args: Record<string, unknown>): Promise<T>;
}

/** Calls on one backend client kept for the session, each with the current token; none fails at once. */
export function syncBindings(address: string, getToken: () => Promise<string | null>, options: { fetch?: typeof fetch } = {}): SyncBindings {
  const client = new BackendClient(address, { fetch: options.fetch });
  const authorised = async () => {
    const token = await getToken();
    if (!token) throw new Error(SIGN_IN_FIRST);
    client.setAuth(token);
    return client;
  };
  return {
    query: async (name, args) => (await authorised()).query(name, args),
    mutation: async (name, args) => (await authorised()).mutation(name, args),
  };
}

export interface PulledPage {
  cursor: number;
  /** null in place of an op that doesn't read as one. */
  ops: (SyncOp | null)[];
}

export interface PushOutcome {
  /** Ids of the ops the backend took. */
  sent: string[];
  /** The backend's reason for each refused batch. */
  refused: string[];
}

export class SyncServerAdapter {
  constructor(
    private readonly bindings: SyncBindings,
    private readonly platform = "mac",
  ) {}

  async registerDevice(device: { deviceId: string; publicKey: string }): Promise<void> {
    await this.bindings.mutation("devices:register", { ...device, platform: this.platform });
  }

  async listDevices(): Promise<{ deviceId: string; publicKey: string }[]> {
    const answer = await this.bindings.query<unknown>("devices:list", {});
    if (!Array.isArray(answer)) return [];
    return answer
      .filter((d) => d && typeof d.deviceId === "string" && typeof d.publicKey === "string")
      .map((d) => ({ deviceId: d.deviceId as string, publicKey: d.publicKey as string }));
  }

  /**
   * Sends the ops in batches. `onSent` runs after each accepted batch, so the caller clears what arrived
   * even when a later batch fails. A batch the backend refuses is sent again in halves, so one op it
   * won't take (too large, say) is reported alone while the rest goes; a failure to reach the backend
   * ends the push.
   */
  async push(deviceId: string, ops: readonly WireOp[], onSent: (ids: string[]) => Promise<void>): Promise<PushOutcome> {
    const outcome: PushOutcome = { sent: [], refused: [] };
    const send = async (batch: WireOp[]): Promise<void> => {
      try {
        await this.bindings.mutation("sync:push", { deviceId, ops: batch });
      } catch (error) {
        if (!(error instanceof BackendError)) throw error;
        if (batch.length === 1) {
          outcome.refused.push(error.message);
          return;
        }
        const half = Math.ceil(batch.length / 2);
        await send(batch.slice(0, half));
        await send(batch.slice(half));
        return;
      }
      const ids = batch.map((op) => op.id);
      await onSent(ids);
      outcome.sent.push(...ids);
    };
    for (const batch of pushBatches(ops)) await send(batch);
    return outcome;
  }

  async pull(since: number, excludeDeviceId: string, limit: number): Promise<PulledPage> {
    const answer = await this.bindings.query<{ cursor?: unknown; ops?: unknown }>("sync:pull", { since, excludeDeviceId, limit });
    const cursor = Number(answer?.cursor);
    if (!Number.isSafeInteger(cursor) || cursor < 0) throw new Error("The backend sent an unexpected sync cursor.");
    const ops = Array.isArray(answer.ops) ? answer.ops.map(fromWire) : [];
    return { cursor, ops };
  }
}
