// The task pass over real HTTP against the cloud stand-in, with the page's own backend client.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { BackendClient } from "@/sync/backend-client";
import { MemoryStore, STORAGE_PREFIX } from "@/records/storage";
import type { TaskRunHooks, TurnOutcome } from "../controller/store-types";
import { postJson, startCloud, type StandIn } from "../testing/stand-in";
import { BUSY_SKIP, type DueRun, type TaskRun } from "./scheduled-tasks";
import { DELIVERIES_KEY, DELIVERY_NOT_SAVED, ScheduledTasksStore, type ScheduledTasksDeps, type TaskRunner } from "./scheduled-tasks-store";
import { onThisComputer } from "@/kit/platform-words";

let cloud: StandIn & { token: string };
let client: BackendClient;
beforeAll(async () => {
  cloud = await startCloud();
  client = new BackendClient(cloud.origin);
  client.setAuth(cloud.token);
});
afterAll(async () => {
  await cloud?.stop();
});

const control = (path: string, body: unknown = {}) => postJson(`${cloud.origin}${path}`, body);
const cloudNow = async () => ((await (await fetch(`${cloud.origin}/test/clock`)).json()) as { now: number }).now;

const stores: ScheduledTasksStore[] = [];
beforeEach(async () => {
  // Each case starts with no tasks: the account survives, its tasks are removed.
  const tasks = await client.query<{ _id: string }[]>("tasks:list", {});
  for (const task of tasks) await client.mutation("tasks:remove", { taskId: task._id });
  await control("/test/clock", { freeze: true });
});
afterEach(() => {
  for (const store of stores.splice(0)) store.dispose();
});

interface Delivered {
  threadId: string;
  output: string;
  source?: string;
}

function make(over: Partial<ScheduledTasksDeps> & { chats?: string[] } = {}) {
  const chats = new Set(over.chats ?? ["chat-1"]);
  const delivered: Delivered[] = [];
  const deps: ScheduledTasksDeps = {
    deliver: (threadId, output, source) => {
      if (!chats.has(threadId)) return false;
      delivered.push({ threadId, output, ...(source ? { source } : {}) });
      return true;
    },
    ...over,
  };
  const store = new ScheduledTasksStore({ ready: true, client: async () => client }, deps);
  stores.push(store);
  return { store, delivered };
}

/** Creates a task due one minute after the stand-in's now, and moves the clock past it. */
async function cloudTaskFallsDue(store: ScheduledTasksStore, fields: { title?: string; threadId?: string; instruction?: string } = {}) {
  const at = (await cloudNow()) + 60_000;
  await store.create({ threadId: "chat-1", title: "Build check", instruction: "Check the build", schedule: { kind: "once", at }, ...fields });
  await control("/test/clock", { advanceMs: 120_000 });
}

const runsOf = async (store: ScheduledTasksStore) => store.runs(store.getState().tasks[0]!._id);
const statuses = (runs: TaskRun[]) => runs.map((run) => run.status);

describe("cloud outputs", () => {
  it("are put into their chat once and then acknowledged", async () => {
    const { store, delivered } = make();
    await cloudTaskFallsDue(store);
    await store.refresh();
    await store.refresh();
    expect(delivered).toEqual([{ threadId: "chat-1", output: "Stand-in reply: Check the build" }]);
    expect(statuses(await runsOf(store))).toEqual(["delivered"]);
    expect(store.getState().error).toBeNull();
  });

  it("carry the daily-brief source when the title says so", async () => {
    const { store, delivered } = make();
    await cloudTaskFallsDue(store, { title: "My Daily Brief" });
    await store.refresh();
    expect(delivered).toEqual([{ threadId: "chat-1", output: "Stand-in reply: Check the build", source: "daily-brief" }]);
  });

  it("stay pending, unacknowledged, when their chat is not on this device", async () => {
    const { store, delivered } = make({ chats: [] });
    await cloudTaskFallsDue(store);
    await store.refresh();
    expect(delivered).toEqual([]);
    expect(statuses(await runsOf(store))).toEqual(["running"]);
    const pending = await client.query("tasks:pendingOutput", { taskId: store.getState().tasks[0]!._id });
    expect(pending).toMatchObject({ output: "Stand-in reply: Check the build" });
  });

  it("are not put in twice when the acknowledgement failed and the app started again", async () => {
    const storage = new MemoryStore();
    const first = make({ storage });
    await cloudTaskFallsDue(first.store);
    await control("/test/fail-next", { path: "deliver:acknowledge", message: "The backend is restarting." });
    await first.store.refresh();
    expect(first.delivered).toHaveLength(1);
    expect(first.store.getState().error).toBe("The backend is restarting.");
    first.store.dispose();

    const again = make({ storage });
    await again.store.refresh();
    expect(again.delivered).toEqual([]);
    expect(statuses(await runsOf(again.store))).toEqual(["delivered"]);
    expect(JSON.parse(storage.getItem(STORAGE_PREFIX + DELIVERIES_KEY)!)).toEqual([]);
  });

  it("tell the user when this device could not note a delivery", async () => {
    const warnings: string[] = [];
    const { store, delivered } = make({ storage: new MemoryStore(0), onStorageFailure: (message) => warnings.push(message) });
    await cloudTaskFallsDue(store);
    await store.refresh();
    expect(delivered).toHaveLength(1);
    expect(warnings).toEqual([onThisComputer(DELIVERY_NOT_SAVED)]);
    expect(statuses(await runsOf(store))).toEqual(["delivered"]);
  });
});

/** A runner that answers each run as told, recording what it was given. */
function scriptedRunner(answer: (run: DueRun, hooks: TaskRunHooks) => Promise<TurnOutcome | false>, busy = () => false) {
  const seen: { run: DueRun; note?: string }[] = [];
  const runner: TaskRunner = {
    busy,
    run: async (run, hooks) => {
      seen.push({ run, ...(hooks.note ? { note: hooks.note } : {}) });
      return answer(run, hooks);
    },
  };
  return { runner, seen };
}

async function deviceTask(store: ScheduledTasksStore, fields: { watch?: boolean; title?: string } = {}) {
  await store.create({ threadId: "chat-1", title: fields.title ?? "Bot check", instruction: "Look at the page", schedule: { kind: "cron", expr: "0 9 * * *", tz: "UTC" }, botId: "bot-1", ...fields });
  const taskId = store.getState().tasks.find((task) => task.title === (fields.title ?? "Bot check"))!._id;
  await client.mutation("tasks:runNow", { taskId });
  return taskId;
}

describe("device runs", () => {
  it.each([
    ["a plain task", false, "Here is the page.", "delivered", false],
    ["a watch with nothing to report", true, "Checked.\n**NOTHING_TO_REPORT**", "skipped", true],
    ["a watch that reports", true, "The price fell to $12.", "delivered", false],
  ])("%s (watch: %s) finishes as told", async (_name, watch, text, status, dropped) => {
    let drops = 0;
    const { runner, seen } = scriptedRunner(async () => ({ text, drop: () => void drops++ }));
    const { store } = make({ runner });
    const taskId = await deviceTask(store, { watch });
    await store.refresh();
    expect(seen.map((s) => s.run)).toEqual([{ taskId, threadId: "chat-1", title: "Bot check", instruction: "Look at the page", watch }]);
    expect(seen[0]!.note === undefined).toBe(!watch);
    expect(drops).toBe(dropped ? 1 : 0);
    expect(statuses(await store.runs(taskId))).toEqual([status]);
  });

  it("report a thrown error as the run's error, shown under needs-you", async () => {
    const { runner } = scriptedRunner(async () => {
      throw new Error("The task's chat was deleted.");
    });
    const { store } = make({ runner });
    const taskId = await deviceTask(store);
    await store.refresh();
    expect(await store.runs(taskId)).toMatchObject([{ status: "failed", error: "The task's chat was deleted." }]);
    expect(store.getState().needsYou).toMatchObject([{ kind: "failed", taskId, error: "The task's chat was deleted.", retryable: true }]);
  });

  it("report a skipped run when the runner answers false", async () => {
    const { runner } = scriptedRunner(async () => false);
    const { store } = make({ runner });
    const taskId = await deviceTask(store);
    await store.refresh();
    expect(await store.runs(taskId)).toMatchObject([{ status: "failed", error: BUSY_SKIP }]);
  });

  it("are not claimed while a reply streams, and the second waits when the first starts one", async () => {
    let streaming = true;
    const { runner, seen } = scriptedRunner(
      async () => {
        streaming = true;
        return { text: "ok", drop: () => {} };
      },
      () => streaming,
    );
    const { store } = make({ runner });
    await deviceTask(store, { title: "First" });
    await deviceTask(store, { title: "Second" });
    await store.refresh();
    expect(seen).toEqual([]);
    expect(await client.query<unknown[]>("tasks:dueOnDevice", {})).toHaveLength(2);
    streaming = false;
    await store.refresh();
    expect(seen.map((s) => s.run.title)).toEqual(["First"]);
    expect(await client.query<{ title: string }[]>("tasks:dueOnDevice", {})).toMatchObject([{ title: "Second" }]);
  });

  it("tell the backend while an approval waits, then that it no longer does", async () => {
    let release: () => void = () => {};
    let waitingHooks: TaskRunHooks | undefined;
    const answered = new Promise<void>((resolve) => (release = resolve));
    const { runner } = scriptedRunner(async (_run, hooks) => {
      waitingHooks = hooks;
      hooks.waiting("Send an email to sam@example.com");
      await answered;
      hooks.waiting(null);
      return { text: "Sent.", drop: () => {} };
    });
    const { store } = make({ runner });
    const taskId = await deviceTask(store);
    const pass = store.refresh();
    for (let i = 0; i < 400 && !waitingHooks; i++) await new Promise((r) => setTimeout(r, 10));
    const waiting = async () => client.query<{ kind: string }[]>("tasks:needsYou", {});
    for (let i = 0; i < 400 && (await waiting()).length === 0; i++) await new Promise((r) => setTimeout(r, 10));
    expect(await waiting()).toMatchObject([{ kind: "waiting", taskId, summary: "Send an email to sam@example.com", device: "Mac" }]);
    release();
    await pass;
    expect(store.getState().needsYou).toEqual([]);
    expect(statuses(await store.runs(taskId))).toEqual(["delivered"]);
  });
});

describe("pass failures", () => {
  it("an empty needs-you list when only that query fails", async () => {
    const { store } = make();
    await control("/test/tasks/review", { email: "engine@test.example", taskId: await deviceTask(store), drafts: [{ tool: "gmail_send", summary: "Send it" }] });
    await store.refresh();
    expect(store.getState().needsYou).toHaveLength(1);
    await control("/test/fail-next", { path: "tasks:needsYou", message: "busy" });
    await store.refresh();
    expect(store.getState()).toMatchObject({ needsYou: [], error: null });
  });

  it("any other failure keeps the lists and shows the error", async () => {
    const { store } = make();
    await deviceTask(store);
    await store.refresh();
    const before = store.getState();
    await control("/test/fail-next", { path: "tasks:list", message: "The backend is down." });
    await store.refresh();
    expect(store.getState()).toMatchObject({ tasks: before.tasks, needsYou: before.needsYou, error: "The backend is down.", loading: false });
  });
});
