// Test support: a relay between a device and the backend that hands out the account's ops in any order,
// with repeats and with ops held back, as a misbehaving or merely slow backend might. Pushes pass through.

import type { SyncBindings } from "../sync-server";

/** A small seeded generator (mulberry32), so a failing order can be run again from its seed. */
export function seededRandom(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

export interface Relay {
  wrap(bindings: SyncBindings): SyncBindings;
  /** When set, every delivery holds every op (still shuffled and with repeats). */
  full: boolean;
}

export function shuffledRelay(random: () => number): Relay {
  let delivery: unknown[] | null = null;
  let nextSince = -1;
  const relay: Relay = {
    full: false,
    wrap: (bindings) => ({
      mutation: (name, args) => bindings.mutation(name, args),
      async query<T>(name: string, args: Record<string, unknown>): Promise<T> {
        if (name !== "sync:pull") return bindings.query<T>(name, args);
        const since = Number(args.since);
        const limit = Number(args.limit);
        if (!delivery || since !== nextSince) delivery = await newDelivery(bindings);
        const page = delivery.splice(0, limit);
        nextSince = since + page.length;
        if (page.length < limit) delivery = null;
        return { cursor: nextSince, ops: page } as T;
      },
    }),
  };
  async function newDelivery(bindings: SyncBindings): Promise<unknown[]> {
    const all: unknown[] = [];
    for (let since = 0; ; ) {
      const page = await bindings.query<{ cursor: number; ops: unknown[] }>("sync:pull", { since, excludeDeviceId: "", limit: 200 });
      all.push(...page.ops);
      if (page.ops.length < 200) break;
      since = page.cursor;
    }
    const chosen = all.filter(() => relay.full || random() < 0.6);
    for (const op of all) if (random() < 0.3) chosen.push(op);
    for (let i = chosen.length - 1; i > 0; i--) {
      const j = Math.floor(random() * (i + 1));
      [chosen[i], chosen[j]] = [chosen[j], chosen[i]];
    }
    return chosen;
  }
  return relay;
}
