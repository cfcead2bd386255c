import { describe, expect, it } from "vitest";
import type { Thread } from "@/records/controller-types";
import type { RunAnswer } from "./sync-controller";
import { HEARTBEAT_FAILED, SyncDriver, type DriverEnv, type SyncOptions, type SyncStatus, type Timers } from "./sync-driver";
import type { SyncState } from "./sync-snapshot";

/** Timers on a clock that moves only when told. */
class VirtualClock implements Timers {
  now = 0;
  private next = 1;
  private readonly due = new Map<number, { at: number; run: () => void; every: number | null }>();
  setTimeout = (run: () => void, ms: number) => this.add(run, ms, null);
  setInterval = (run: () => void, ms: number) => this.add(run, ms, ms);
  clearTimeout = (handle: unknown) => void this.due.delete(handle as number);
  clearInterval = (handle: unknown) => void this.due.delete(handle as number);
  private add(run: () => void, ms: number, every: number | null) {
    const id = this.next++;
    this.due.set(id, { at: this.now + ms, run, every });
    return id;
  }
  async advance(ms: number) {
    await settle();
    const end = this.now + ms;
    for (;;) {
      const [id, timer] = [...this.due].filter(([, t]) => t.at <= end).sort((a, b) => a[1].at - b[1].at)[0] ?? [];
      if (!timer) break;
      this.now = timer.at;
      if (timer.every === null) this.due.delete(id!);
      else timer.at += timer.every;
      timer.run();
      await settle();
    }
    this.now = end;
    await settle();
  }
  get pending() {
    return this.due.size;
  }
}

const settle = async () => {
  for (let i = 0; i < 10; i++) await Promise.resolve();
};

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

const thread = (id: string): Thread => ({ id, title: id, updatedAt: 1, messages: [] });

function setup(overrides: Partial<SyncOptions> = {}, env: Partial<DriverEnv> = {}) {
  const clock = new VirtualClock();
  const runs: { state: SyncState; answer: ReturnType<typeof deferred<RunAnswer | null>> }[] = [];
  const heartbeats: boolean[] = [];
  const warnings: string[] = [];
  const events = { focus: [] as (() => void)[], unload: [] as (() => void)[], head: [] as (() => void)[] };
  let sessions = 0;
  let drops = 0;
  let commits = 0;
  let heartbeatFails = false;
  const driver = new SyncDriver({
    openSession: async () => {
      sessions += 1;
      return {
        sync: {
          run: (state) => {
            const answer = deferred<RunAnswer | null>();
            runs.push({ state, answer });
            return answer.promise;
          },
        },
        heartbeat: async (accepting) => {
          if (heartbeatFails) throw new Error("offline");
          heartbeats.push(accepting);
        },
      };
    },
    dropSession: () => void (drops += 1),
    watchHead: (_url, _token, onChange) => {
      events.head.push(onChange);
      return () => events.head.splice(events.head.indexOf(onChange), 1);
    },
    isDesktopShell: () => true,
    timers: clock,
    onFocus: (listener) => {
      events.focus.push(listener);
      return () => events.focus.splice(events.focus.indexOf(listener), 1);
    },
    onUnload: (listener) => {
      events.unload.push(listener);
      return () => events.unload.splice(events.unload.indexOf(listener), 1);
    },
    warn: (message) => void warnings.push(message),
    ...env,
  });
  const statuses: SyncStatus[] = [];
  driver.subscribe((status) => statuses.push(status));
  let options: SyncOptions = {
    auth: { enabled: true, signedIn: true, userId: "u1", getToken: async () => "token" },
    cloudUrl: "http://127.0.0.1:1/chat",
    threads: [],
    memory: [],
    projects: [],
    projectFiles: [],
    setThreads: (threads) => change({ threads }),
    setMemory: (memory) => change({ memory }),
    setProjects: (projects) => change({ projects }),
    setProjectFiles: (projectFiles) => change({ projectFiles }),
    setArtifacts: (artifacts) => change({ artifacts }),
    paused: false,
    acceptingHandoffs: true,
    handoffWorking: false,
    ...overrides,
  };
  const change = (patch: Partial<SyncOptions>) => {
    options = { ...options, ...patch };
    driver.update(options);
  };
  const answer = (value: RunAnswer | null = null) => runs.at(-1)!.answer.resolve(value);
  const adoptable = (threads: Thread[]): RunAnswer => ({ state: { threads, memory: [] }, commit: () => void (commits += 1) });
  return {
    clock, driver, runs, heartbeats, warnings, events, statuses, change, answer, adoptable,
    options: () => options,
    counts: () => ({ sessions, drops, commits }),
    failHeartbeats: () => void (heartbeatFails = true),
    start: async () => {
      driver.update(options);
      await settle();
    },
  };
}

describe("when sync is active", () => {
  it.each([
    { name: "signed in with an empty cloud URL", options: { cloudUrl: "" } },
    { name: "signed out", options: { auth: { enabled: true, signedIn: false, getToken: async () => null } } },
    { name: "without a backend", options: { auth: { enabled: false, signedIn: true, getToken: async () => "t" } } },
  ])("$name: off, no session, no heartbeat", async ({ options }) => {
    const t = setup(options);
    await t.start();
    await t.clock.advance(60_000);
    expect([t.driver.status(), t.counts().sessions, t.runs.length, t.heartbeats]).toEqual(["off", 0, 0, []]);
  });

  it("outside the desktop shell: off", async () => {
    const t = setup({}, { isDesktopShell: () => false });
    await t.start();
    expect([t.driver.status(), t.counts().sessions]).toEqual(["off", 0]);
  });
});

describe("pass triggers", () => {
  it("passes at once, every 30 s, on focus and 300 ms after a head change, never two at a time", async () => {
    const t = setup();
    await t.start();
    expect(t.runs).toHaveLength(1);
    expect(t.driver.status()).toBe("syncing");
    t.events.focus.forEach((f) => f());
    await settle();
    expect(t.runs).toHaveLength(1);
    t.answer();
    await settle();
    expect(t.driver.status()).toBe("synced");
    t.events.focus.forEach((f) => f());
    await settle();
    expect(t.runs).toHaveLength(2);
    t.answer();
    await t.clock.advance(30_000);
    expect(t.runs).toHaveLength(3);
    t.answer();
    await settle();
    t.events.head.forEach((h) => h());
    await t.clock.advance(299);
    expect(t.runs).toHaveLength(3);
    await t.clock.advance(1);
    expect(t.runs).toHaveLength(4);
  });

  it("passes every second while a handed-over request is answered", async () => {
    const t = setup();
    await t.start();
    t.answer();
    t.change({ handoffWorking: true });
    for (let i = 0; i < 3; i++) {
      await t.clock.advance(1_000);
      t.answer();
    }
    expect(t.runs).toHaveLength(4);
    const before = t.runs.length;
    t.change({ handoffWorking: false });
    await t.clock.advance(5_000);
    expect(t.runs).toHaveLength(before);
  });

  it("passes 2 s after the last local change, each change restarting the wait, none while paused", async () => {
    const t = setup();
    await t.start();
    t.answer();
    await settle();
    t.change({ threads: [thread("a")] });
    await t.clock.advance(1_500);
    t.change({ threads: [thread("a"), thread("b")] });
    await t.clock.advance(1_500);
    expect(t.runs).toHaveLength(1);
    await t.clock.advance(500);
    expect(t.runs).toHaveLength(2);
    t.answer();
    t.change({ paused: true, threads: [thread("c")] });
    await t.clock.advance(5_000);
    expect(t.runs).toHaveLength(2);
    t.events.focus.forEach((f) => f());
    await settle();
    expect(t.runs).toHaveLength(2);
    t.change({ paused: false });
    await t.clock.advance(1_999);
    expect(t.runs).toHaveLength(2);
    await t.clock.advance(1);
    expect(t.runs).toHaveLength(3);
  });
});

describe("adopting a pass's result", () => {
  it("commits and hands over the merged collections when nothing changed meanwhile", async () => {
    const t = setup({ artifacts: undefined });
    await t.start();
    t.answer(t.adoptable([thread("remote")]));
    await settle();
    expect(t.counts().commits).toBe(1);
    expect(t.options().threads.map((x) => x.id)).toEqual(["remote"]);
    expect(t.options().artifacts).toBeUndefined();
  });

  it("drops the result when a message was sent during the pass; the pass 2 s after commits", async () => {
    const t = setup();
    await t.start();
    t.change({ threads: [thread("typed")] });
    t.answer(t.adoptable([thread("remote")]));
    await settle();
    expect(t.counts().commits).toBe(0);
    expect(t.options().threads.map((x) => x.id)).toEqual(["typed"]);
    await t.clock.advance(2_000);
    expect(t.runs.at(-1)!.state.threads.map((x) => x.id)).toEqual(["typed"]);
    t.answer(t.adoptable([thread("typed"), thread("remote")]));
    await settle();
    expect(t.counts().commits).toBe(1);
    expect(t.options().threads.map((x) => x.id)).toEqual(["typed", "remote"]);
  });

  it("drops the result when a reply started streaming during the pass", async () => {
    const t = setup();
    await t.start();
    t.change({ paused: true });
    t.answer(t.adoptable([thread("remote")]));
    await settle();
    expect(t.counts().commits).toBe(0);
  });

  it.each([
    { name: "a failed pass", finish: (d: ReturnType<typeof deferred<RunAnswer | null>>) => d.reject(new Error("disk I/O error")), status: { error: "disk I/O error" } },
    { name: "unreadable rows", finish: (d: ReturnType<typeof deferred<RunAnswer | null>>) => d.resolve({ error: "2 synced items couldn't be decrypted" }), status: { error: "2 synced items couldn't be decrypted" } },
    { name: "a clean pass", finish: (d: ReturnType<typeof deferred<RunAnswer | null>>) => d.resolve(null), status: "synced" },
  ])("$name shows its status", async ({ finish, status }) => {
    const t = setup();
    await t.start();
    finish(t.runs[0].answer);
    await settle();
    expect(t.driver.status()).toEqual(status);
    expect(t.statuses.at(-1)).toEqual(status);
  });
});

describe("going inactive", () => {
  it("drops the session, answers off, stops every trigger, and a running pass changes nothing", async () => {
    const t = setup();
    await t.start();
    t.change({ auth: { enabled: true, signedIn: false, getToken: async () => null } });
    expect([t.driver.status(), t.counts().drops, t.events.focus.length, t.events.head.length, t.events.unload.length, t.clock.pending]).toEqual(["off", 1, 0, 0, 0, 0]);
    t.answer(t.adoptable([thread("remote")]));
    await settle();
    expect([t.counts().commits, t.options().threads, t.driver.status()]).toEqual([0, [], "off"]);
  });
});

describe("heartbeat", () => {
  it("goes at once, every 30 s, when the switch changes, and as false at unload", async () => {
    const t = setup();
    await t.start();
    expect(t.heartbeats).toEqual([true]);
    await t.clock.advance(30_000);
    expect(t.heartbeats).toEqual([true, true]);
    t.change({ acceptingHandoffs: false });
    await settle();
    expect(t.heartbeats).toEqual([true, true, false]);
    t.change({ acceptingHandoffs: true });
    await settle();
    t.events.unload.forEach((u) => u());
    await settle();
    expect(t.heartbeats).toEqual([true, true, false, true, false]);
  });

  it("only warns when it fails", async () => {
    const t = setup();
    t.failHeartbeats();
    await t.start();
    t.answer();
    await settle();
    expect(t.warnings).toEqual([HEARTBEAT_FAILED]);
    expect(t.driver.status()).toBe("synced");
  });
});
