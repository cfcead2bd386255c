// The page's side of scheduled tasks without React: one pass at a time delivers the outputs of cloud runs
// into their chats, runs the device runs that are due, and reloads the lists; the operations the screens
// call change a task and then start a pass. Clock, timers, visibility and focus are handed in.

import type { TaskRunHooks, TurnOutcome } from "../controller/store-types";
import { loadStored, saveStored, type KeyValueStore } from "@/records/storage";
import {
  NO_DAILY_BRIEF,
  runDueDeviceTasks,
  taskNote,
  type DailyBriefRules,
  type DueRun,
  type NeedsYouItem,
  type ScheduledTask,
  type TaskCalls,
  type TaskRun,
} from "./scheduled-tasks";
import type { Schedule } from "./schedules";
import type { BotCopy } from "../prompts/projects";
import { onThisComputer } from "@/kit/platform-words";

export interface TasksClientHandle {
  /** A cloud address is set and the user is signed in. */
  ready: boolean;
  client(): Promise<TaskCalls>;
}

/** Appends a cloud output to its chat; false when that chat is not on this device. */
export type DeliverTaskResult = (threadId: string, output: string, source?: "daily-brief") => boolean;

export interface TaskRunner {
  busy(): boolean;
  run(run: DueRun, hooks: TaskRunHooks): Promise<TurnOutcome | false>;
}

export interface NewTaskInput {
  threadId: string;
  title: string;
  instruction: string;
  schedule: Schedule;
  watch?: boolean;
  botId?: string;
  cloudBot?: BotCopy;
}

export interface ScheduledTasksState {
  tasks: ScheduledTask[];
  needsYou: NeedsYouItem[];
  ready: boolean;
  loading: boolean;
  error: string | null;
  refresh(): Promise<void>;
  create(input: NewTaskInput): Promise<void>;
  setRunMode(taskId: string, cloudBot?: BotCopy): Promise<void>;
  refreshBotCopy(taskId: string, bot: BotCopy): Promise<void>;
  pause(taskId: string): Promise<void>;
  resume(taskId: string): Promise<void>;
  runNow(taskId: string): Promise<void>;
  remove(taskId: string): Promise<void>;
  runs(taskId: string): Promise<TaskRun[]>;
  retryRun(runId: string): Promise<void>;
  dismissRun(runId: string): Promise<void>;
}

export interface TasksEnvironment {
  window: Pick<Window, "addEventListener" | "removeEventListener">;
  document: Pick<Document, "addEventListener" | "removeEventListener" | "visibilityState">;
}

export interface TasksTimers {
  setInterval(run: () => void, ms: number): unknown;
  clearInterval(handle: unknown): void;
}

export interface ScheduledTasksDeps {
  deliver: DeliverTaskResult;
  runner?: TaskRunner;
  environment?: TasksEnvironment;
  timers?: TasksTimers;
  storage?: KeyValueStore;
  dailyBrief?: DailyBriefRules;
  /** Told when this device could not remember a delivery (the output might then show twice). */
  onStorageFailure?(message: string): void;
}

export const PASS_INTERVAL_MS = 60_000;
export const DELIVERIES_KEY = "taskDeliveries";
export const DELIVERY_NOT_SAVED =
  "A task result was added to its chat, but this Mac couldn't note that it did. If the app closes now, the result may show twice.";
const DEVICE_NAME = "Mac";

type Data = Pick<ScheduledTasksState, "tasks" | "needsYou" | "ready" | "loading" | "error">;

const messageOf = (error: unknown): string => (error instanceof Error ? error.message : String(error));

export class ScheduledTasksStore {
  private data: Data;
  private snapshot: ScheduledTasksState;
  private readonly listeners = new Set<() => void>();
  private running: Promise<void> | null = null;
  private timer: unknown = null;
  private readonly detach: () => void;
  private disposed = false;

  constructor(
    private handle: TasksClientHandle,
    private readonly deps: ScheduledTasksDeps,
  ) {
    this.data = { tasks: [], needsYou: [], ready: handle.ready, loading: false, error: null };
    this.snapshot = this.makeSnapshot();
    const environment = deps.environment;
    if (environment) {
      const onVisible = () => {
        if (environment.document.visibilityState === "visible") void this.refresh();
      };
      environment.window.addEventListener("focus", onVisible);
      environment.document.addEventListener("visibilitychange", onVisible);
      this.detach = () => {
        environment.window.removeEventListener("focus", onVisible);
        environment.document.removeEventListener("visibilitychange", onVisible);
      };
    } else {
      this.detach = () => {};
    }
    this.startTimer();
    void this.refresh();
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getState = (): ScheduledTasksState => this.snapshot;

  /** A new client handle (other address, signed in or out): a pass follows. */
  setHandle(handle: TasksClientHandle): void {
    if (handle === this.handle) return;
    this.handle = handle;
    this.set({ ready: handle.ready });
    this.startTimer();
    void this.refresh();
  }

  dispose(): void {
    this.disposed = true;
    this.detach();
    this.stopTimer();
    this.listeners.clear();
  }

  /** A pass, unless one runs already (then that one's end is awaited) or the client is not ready. */
  refresh = (): Promise<void> => {
    if (this.running) return this.running;
    if (!this.handle.ready || this.disposed) return Promise.resolve();
    return this.startPass();
  };

  create = (input: NewTaskInput) =>
    this.mutate("tasks:create", { ...input, schedule: JSON.stringify(input.schedule) });
  setRunMode = (taskId: string, cloudBot?: BotCopy) => this.mutate("tasks:setRunMode", cloudBot ? { taskId, cloudBot } : { taskId });
  refreshBotCopy = (taskId: string, bot: BotCopy) => this.mutate("tasks:updateBotSnapshot", { taskId, bot });
  pause = (taskId: string) => this.mutate("tasks:pause", { taskId });
  resume = (taskId: string) => this.mutate("tasks:resume", { taskId });
  runNow = (taskId: string) => this.mutate("tasks:runNow", { taskId });
  remove = (taskId: string) => this.mutate("tasks:remove", { taskId });
  retryRun = (runId: string) => this.mutate("tasks:retryRun", { runId });
  dismissRun = (runId: string) => this.mutate("tasks:acknowledgeRun", { runId });

  runs = async (taskId: string): Promise<TaskRun[]> => (await this.handle.client()).query<TaskRun[]>("tasks:listRuns", { taskId });

  private async mutate(name: string, args: Record<string, unknown>): Promise<void> {
    const client = await this.handle.client();
    await client.mutation(name, args);
    await this.passAfterMutation();
  }

  /** The pass that shows a change: it waits for any pass under way, and is never skipped because of it. */
  private async passAfterMutation(): Promise<void> {
    while (this.running) await this.running;
    if (!this.handle.ready || this.disposed) return;
    await this.startPass();
  }

  private startPass(): Promise<void> {
    const pass = this.pass().finally(() => {
      this.running = null;
      this.set({ loading: false });
    });
    this.running = pass;
    return pass;
  }

  private async pass(): Promise<void> {
    this.set({ loading: true });
    try {
      const client = await this.handle.client();
      const listed = await client.query<ScheduledTask[]>("tasks:list", {});
      for (const task of listed) {
        const pending = await client.query<{ runId: string; output: string } | null>("tasks:pendingOutput", { taskId: task._id });
        if (pending) await this.deliverOnce(client, task, pending);
      }
      const runner = this.deps.runner;
      if (runner) {
        const dailyBrief = this.deps.dailyBrief ?? NO_DAILY_BRIEF;
        await runDueDeviceTasks(client, () => runner.busy(), (run, hooks) => runner.run(run, hooks), DEVICE_NAME, (run) => taskNote(run, dailyBrief));
      }
      const tasks = await client.query<ScheduledTask[]>("tasks:list", {});
      const needsYou = await client.query<NeedsYouItem[]>("tasks:needsYou", {}).catch(() => []);
      this.set({ tasks, needsYou, error: null });
    } catch (error) {
      this.set({ error: messageOf(error) });
    }
  }

  /**
   * Puts an output into its chat at most once on this device. The run id is noted in the same step that
   * appends the output, so an acknowledgement that fails, or an app closed before it, leads to another
   * acknowledgement later and not to a second copy of the output.
   */
  private async deliverOnce(client: TaskCalls, task: ScheduledTask, pending: { runId: string; output: string }): Promise<void> {
    const delivered = loadStored<string[]>(DELIVERIES_KEY, [], this.deps.storage);
    const noted = Array.isArray(delivered) ? delivered : [];
    if (!noted.includes(pending.runId)) {
      const source = task.title.toLowerCase().includes("daily brief") ? "daily-brief" : undefined;
      if (!this.deps.deliver(task.threadId, pending.output, source)) return;
      if (!saveStored(DELIVERIES_KEY, [...noted, pending.runId], this.deps.storage)) this.deps.onStorageFailure?.(onThisComputer(DELIVERY_NOT_SAVED));
    }
    await client.mutation("deliver:acknowledge", { runId: pending.runId });
    const after = loadStored<string[]>(DELIVERIES_KEY, [], this.deps.storage);
    if (Array.isArray(after) && after.includes(pending.runId)) {
      saveStored(DELIVERIES_KEY, after.filter((id) => id !== pending.runId), this.deps.storage);
    }
  }

  private startTimer(): void {
    this.stopTimer();
    const timers = this.deps.timers;
    if (!timers || !this.handle.ready) return;
    this.timer = timers.setInterval(() => void this.refresh(), PASS_INTERVAL_MS);
  }

  private stopTimer(): void {
    if (this.timer !== null) this.deps.timers?.clearInterval(this.timer);
    this.timer = null;
  }

  private set(change: Partial<Data>): void {
    this.data = { ...this.data, ...change };
    this.snapshot = this.makeSnapshot();
    for (const listener of [...this.listeners]) listener();
  }

  private makeSnapshot(): ScheduledTasksState {
    return {
      ...this.data,
      refresh: this.refresh,
      create: this.create,
      setRunMode: this.setRunMode,
      refreshBotCopy: this.refreshBotCopy,
      pause: this.pause,
      resume: this.resume,
      runNow: this.runNow,
      remove: this.remove,
      runs: this.runs,
      retryRun: this.retryRun,
      dismissRun: this.dismissRun,
    };
  }
}
