// Scheduled tasks as the backend lists them, the labels the screens show for them, and the device side of a
// run: the due runs of bots without a cloud copy, claimed and run here as ordinary chat turns.

import type { TaskRunHooks, TurnOutcome } from "../controller/store-types";
import { describeSchedule, isNothingToReport, WATCH_INSTRUCTION, type Schedule } from "./schedules";

export interface ScheduledTask {
  _id: string;
  threadId: string;
  title: string;
  instruction: string;
  /** The JSON text of a `Schedule`. */
  schedule: string;
  enabled: boolean;
  nextRunAt: number;
  watch?: boolean;
  botId?: string;
  botName?: string;
  botMemory?: boolean;
  botFiles?: boolean;
}

export interface DueRun {
  taskId: string;
  threadId: string;
  title: string;
  instruction: string;
  watch: boolean;
}

export interface TaskRun {
  _id?: string;
  startedAt: number;
  status: string;
  error?: string;
}

export interface TaskDraftAction {
  id: string;
  tool: string;
  input: unknown;
  summary: string;
}

export interface NeedsYouItem {
  kind: string;
  taskId: string;
  runId: string;
  title: string;
  startedAt: number;
  summary?: string;
  device?: string;
  drafts?: TaskDraftAction[];
  error?: string;
  retryable?: boolean;
}

/** The backend functions a pass calls: the page's backend client fits. */
export interface TaskCalls {
  query<T = unknown>(name: string, args: Record<string, unknown>): Promise<T>;
  mutation<T = unknown>(name: string, args: Record<string, unknown>): Promise<T>;
}

export const engineLabel = (label: string): string => (label === "on-device" ? "On this device" : "Cloud");

const RUN_STATUS_LABELS: Record<string, string> = {
  running: "Running",
  delivered: "Delivered",
  needs_review: "Needs your review",
  skipped: "Skipped",
  failed: "Failed",
};

export const runStatusLabel = (status: string): string => RUN_STATUS_LABELS[status] ?? status;

export function readSchedule(text: string): Schedule | undefined {
  try {
    const value = JSON.parse(text) as Schedule | null;
    if (value?.kind === "once" || value?.kind === "cron") return value;
  } catch {
    // An unreadable schedule is labelled as unknown.
  }
  return undefined;
}

export function scheduleLabel(task: Pick<ScheduledTask, "schedule">): string {
  const schedule = readSchedule(task.schedule);
  if (!schedule) return "Unknown schedule";
  if (schedule.kind === "once") return `Once, ${new Date(schedule.at).toLocaleString()}`;
  return describeSchedule(schedule);
}

export const shortRunTime = (at: number): string =>
  new Date(at).toLocaleString(undefined, { weekday: "short", hour: "numeric", minute: "2-digit" });

export function nextRunLabel(task: Pick<ScheduledTask, "enabled" | "nextRunAt">, now: number = Date.now()): string {
  if (!task.enabled) return "Paused";
  if (task.nextRunAt <= now) return "Running soon";
  return `Next: ${shortRunTime(task.nextRunAt)}`;
}

export const isBotCloudTask = (task: Pick<ScheduledTask, "botId" | "botName">): boolean => Boolean(task.botId) && Boolean(task.botName);

/** How many things wait for the user: a review counts its drafts (at least one), anything else one. */
export function countNeedsYou(items: readonly Pick<NeedsYouItem, "kind" | "drafts">[]): number {
  let count = 0;
  for (const item of items) count += item.kind === "review" ? Math.max(1, item.drafts?.length ?? 0) : 1;
  return count;
}

/** The daily-brief rules and their test, owned by the quick actions; a run without them gets no such note. */
export interface DailyBriefRules {
  rules: string;
  isDailyBriefTask(task: { title: string; instruction: string }): boolean;
}

export const NO_DAILY_BRIEF: DailyBriefRules = { rules: "", isDailyBriefTask: () => false };

export function taskNote(run: DueRun, dailyBrief: DailyBriefRules = NO_DAILY_BRIEF): string | undefined {
  const lines: string[] = [];
  if (run.watch) lines.push(WATCH_INSTRUCTION);
  if (dailyBrief.isDailyBriefTask(run)) lines.push(dailyBrief.rules);
  return lines.length > 0 ? lines.join("\n") : undefined;
}

export const BUSY_SKIP = "The app was busy, so this run was skipped.";

export type RunTask = (run: DueRun, hooks: TaskRunHooks) => Promise<TurnOutcome | false>;

/** Runs the due device runs in order while nothing streams; answers how many produced a turn. */
export async function runDueDeviceTasks(
  calls: TaskCalls,
  busy: () => boolean,
  run: RunTask,
  device: string,
  noteFor: (run: DueRun) => string | undefined = taskNote,
): Promise<number> {
  const due = await calls.query<DueRun[]>("tasks:dueOnDevice", {});
  let made = 0;
  for (const item of due) {
    // A reply in progress belongs to the user; what is left stays due for a later pass.
    if (busy()) break;
    const claim = await calls.mutation<{ runId: string } | null>("tasks:claimDeviceRun", { taskId: item.taskId });
    if (!claim) continue;
    const { runId } = claim;
    const note = noteFor(item);
    const hooks: TaskRunHooks = {
      ...(note !== undefined ? { note } : {}),
      waiting: (summary) => {
        calls.mutation("tasks:deviceRunWaiting", { runId, summary, device }).catch(() => {});
      },
    };
    let finish: Record<string, unknown> = { runId };
    try {
      const outcome = await run(item, hooks);
      if (outcome === false) {
        await calls.mutation("tasks:finishDeviceRun", { runId, error: BUSY_SKIP });
        continue;
      }
      made++;
      if (item.watch) {
        const nothing = isNothingToReport(outcome.text);
        if (nothing) outcome.drop();
        finish = { runId, outcome: nothing ? "nothing" : "reported" };
      }
    } catch (error) {
      finish = { runId, error: error instanceof Error ? error.message : String(error) };
    }
    await calls.mutation("tasks:finishDeviceRun", finish);
  }
  return made;
}
