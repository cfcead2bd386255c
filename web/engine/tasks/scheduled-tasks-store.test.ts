// When passes run: at start, on the timer, focus and visibility, after mutations; never two at once.
import { afterEach, describe, expect, it } from "vitest";
import type { TaskCalls } from "./scheduled-tasks";
import { PASS_INTERVAL_MS, ScheduledTasksStore, type TasksEnvironment } from "./scheduled-tasks-store";

/** A backend whose "tasks:list" calls wait until the test lets them through. */
function slowBackend() {
  const calls: string[] = [];
  let inPass = 0;
  let overlap = false;
  const gates: (() => void)[] = [];
  const backend: TaskCalls = {
    async query<T>(name: string): Promise<T> {
      calls.push(name);
      if (name === "tasks:list") {
        // The first list of a pass opens it, the second closes it.
        const opening = calls.filter((c) => c === "tasks:list").length % 2 === 1;
        if (opening) {
          inPass++;
          if (inPass > 1) overlap = true;
          await new Promise<void>((resolve) => gates.push(resolve));
        } else {
          inPass--;
        }
      }
      return (name === "tasks:needsYou" || name === "tasks:list" ? [] : null) as T;
    },
    async mutation<T>(name: string): Promise<T> {
      calls.push(name);
      return null as T;
    },
  };
  return {
    backend,
    calls,
    passes: () => calls.filter((c) => c === "tasks:needsYou").length,
    overlap: () => overlap,
    waiting: () => gates.length,
    open: () => gates.splice(0).forEach((go) => go()),
  };
}

function fakeEnvironment() {
  const win = new EventTarget();
  const doc = Object.assign(new EventTarget(), { visibilityState: "visible" as DocumentVisibilityState });
  return { environment: { window: win, document: doc } as unknown as TasksEnvironment, win, doc };
}

function fakeTimers() {
  const ticks = new Map<number, () => void>();
  let next = 1;
  return {
    timers: {
      setInterval: (run: () => void, ms: number) => {
        expect(ms).toBe(PASS_INTERVAL_MS);
        ticks.set(next, run);
        return next++;
      },
      clearInterval: (handle: unknown) => void ticks.delete(handle as number),
    },
    tick: () => [...ticks.values()].forEach((run) => run()),
    count: () => ticks.size,
  };
}

const settle = async () => {
  for (let i = 0; i < 20; i++) await new Promise((r) => setTimeout(r, 0));
};

const stores: ScheduledTasksStore[] = [];
afterEach(() => stores.splice(0).forEach((store) => store.dispose()));

function make(ready = true) {
  const slow = slowBackend();
  const env = fakeEnvironment();
  const clock = fakeTimers();
  const store = new ScheduledTasksStore({ ready, client: async () => slow.backend }, { deliver: () => true, environment: env.environment, timers: clock.timers });
  stores.push(store);
  return { store, slow, env, clock };
}

describe("the task pass", () => {
  it("runs once at start, and focus, visibility and the timer during it start no second one", async () => {
    const { store, slow, env, clock } = make();
    await settle();
    expect(store.getState().loading).toBe(true);
    env.win.dispatchEvent(new Event("focus"));
    env.doc.dispatchEvent(new Event("visibilitychange"));
    clock.tick();
    void store.refresh();
    await settle();
    expect(slow.waiting()).toBe(1);
    slow.open();
    await settle();
    expect(slow.passes()).toBe(1);
    expect(store.getState().loading).toBe(false);
  });

  it("runs on focus only while the document is visible", async () => {
    const { slow, env } = make();
    await settle();
    slow.open();
    await settle();
    env.doc.visibilityState = "hidden";
    env.win.dispatchEvent(new Event("focus"));
    env.doc.dispatchEvent(new Event("visibilitychange"));
    await settle();
    expect(slow.waiting()).toBe(0);
    env.doc.visibilityState = "visible";
    env.win.dispatchEvent(new Event("focus"));
    await settle();
    slow.open();
    await settle();
    expect(slow.passes()).toBe(2);
  });

  it("after a mutation during a slow pass, waits for it and then runs its own", async () => {
    const { store, slow } = make();
    await settle();
    const paused = store.pause("t1");
    const resumed = store.resume("t1");
    await settle();
    expect(slow.calls).toContain("tasks:pause");
    expect(slow.waiting()).toBe(1);
    for (let i = 0; i < 3; i++) {
      slow.open();
      await settle();
    }
    await Promise.all([paused, resumed]);
    expect(slow.overlap()).toBe(false);
    // the start-up pass, then one after each mutation
    expect(slow.passes()).toBe(3);
  });

  it("does nothing, and sets no timer, while not ready; a ready handle starts both", async () => {
    const { store, slow, clock } = make(false);
    await store.refresh();
    expect(slow.calls).toEqual([]);
    expect(clock.count()).toBe(0);
    store.setHandle({ ready: true, client: async () => slow.backend });
    await settle();
    expect(store.getState().ready).toBe(true);
    expect(clock.count()).toBe(1);
    slow.open();
    await settle();
    clock.tick();
    await settle();
    slow.open();
    await settle();
    expect(slow.passes()).toBe(2);
  });

  it("sends setRunMode's copy only when there is one, and runs are a plain query", async () => {
    const { store, slow } = make();
    await settle();
    slow.open();
    await settle();
    const sent: unknown[] = [];
    const mutation = slow.backend.mutation.bind(slow.backend);
    slow.backend.mutation = async (name, args) => {
      sent.push([name, args]);
      return mutation(name, args);
    };
    const toDevices = store.setRunMode("t1");
    const toCloud = store.setRunMode("t1", { name: "Scout", instructions: "Look" });
    await settle();
    for (let i = 0; i < 3; i++) {
      slow.open();
      await settle();
    }
    await Promise.all([toDevices, toCloud]);
    expect(sent).toEqual([
      ["tasks:setRunMode", { taskId: "t1" }],
      ["tasks:setRunMode", { taskId: "t1", cloudBot: { name: "Scout", instructions: "Look" } }],
    ]);
    const passes = slow.passes();
    await store.runs("t1");
    expect(slow.passes()).toBe(passes);
  });
});
