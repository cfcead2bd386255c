import { describe, expect, it } from "vitest";
import { syncSnapshot } from "./sync-snapshot";
import { msg, thread, trustEachOther, type TestDevice } from "./testing/sync-test-device";
import { seededRandom, shuffledRelay } from "./testing/sync-test-relay";
import { standInAccounts } from "./testing/sync-test-cloud";

const accounts = standInAccounts();

/** One random change to a device's collections, or a pass. */
async function step(device: TestDevice, random: () => number, n: number) {
  const pick = <T,>(list: T[]) => list[Math.floor(random() * list.length)];
  const state = device.state;
  const choice = random();
  if (choice < 0.25) state.threads = [thread(`thr${n}`, `new ${n}`, n), ...state.threads];
  else if (choice < 0.4 && state.threads.length) {
    const target = pick(state.threads);
    state.threads = state.threads.map((t) => (t === target ? { ...t, title: `edit ${n}`, updatedAt: n } : t));
  } else if (choice < 0.5 && state.threads.length) {
    const target = pick(state.threads);
    state.threads = state.threads.filter((t) => t !== target);
  } else if (choice < 0.65 && state.threads.length) {
    const target = pick(state.threads);
    state.threads = state.threads.map((t) => (t === target ? { ...t, messages: [...t.messages, msg(`msg${n}`, `text ${n}`, n)] } : t));
  } else if (choice < 0.75) state.memory = [...state.memory, { id: `mem${n}`, text: `fact ${n}`, enabled: true }];
  else if (choice < 0.8 && state.memory.length) state.memory = state.memory.slice(1);
  else await device.pass();
}

describe("any delivery order", () => {
  it.each([2, 9, 11, 13, 14, 15, 29, 4242])("seed %i: random writes on two devices, shuffled and repeated by the relay, end identical", async (seed) => {
    const random = seededRandom(seed);
    const acc = await accounts.open();
    try {
      const relays = [shuffledRelay(random), shuffledRelay(random)];
      const a = await acc.start({ wrap: relays[0].wrap });
      const b = await acc.start({ wrap: relays[1].wrap });
      await trustEachOther(a, b);
      for (let n = 1; n <= 60; n++) await step(random() < 0.5 ? a : b, random, n);
      for (const relay of relays) relay.full = true;
      for (let round = 0; round < 4; round++) {
        await a.pass();
        await b.pass();
      }
      const [snapshotA, snapshotB] = await Promise.all([syncSnapshot(a.sync.engine), syncSnapshot(b.sync.engine)]);
      expect(snapshotB, `seed ${seed}`).toEqual(snapshotA);
      expect(b.state.threads, `seed ${seed}`).toEqual(a.state.threads);
      expect(snapshotA.threads.length + snapshotA.memory.length, `seed ${seed}`).toBeGreaterThan(0);
    } finally {
      acc.close();
    }
  });
});
