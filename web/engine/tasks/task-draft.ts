// A plain chat message turned into a task draft by the local chat model: the drafting request and the
// reader of its answer. The user confirms the draft before anything is stored.

import { askSideTask, extractJsonObject, type SideTaskPrompt } from "../provider/side-task";
import { localTimeZone } from "../prompts/clock";
import { validateSchedule, type Schedule } from "./schedules";

export interface TaskDraft {
  title: string;
  instruction: string;
  schedule: Schedule;
  watch: boolean;
}

const MAX_TITLE = 60;

/** The "now" line of the drafting prompt, from the page's formatter. */
export function draftPromptNow(now: Date, timeZone: string): string {
  return new Intl.DateTimeFormat("en-CA", { dateStyle: "full", timeStyle: "long", hourCycle: "h23", timeZone }).format(now);
}

export function taskDraftPrompt(request: string, now: Date, timeZone: string): SideTaskPrompt {
  const system = [
    "Turn the user's request into a scheduled task. Answer with one JSON object and nothing else:",
    '{"title": "2-5 words", "instruction": "what to do on each run", "kind": "once" | "cron", "cron": "m h dom mon dow", "at": "2026-01-31T08:00:00-05:00", "watch": false}',
    'Set "watch" to true only when the user wants to be told when something happens, changes or drops below a level ("tell me when…", "let me know if…"). Reminders and reports are not watches.',
    'Use kind "cron" with a 5-field cron expression for anything that repeats, and kind "once" with "at" (ISO 8601 including the UTC offset) for a single time.',
    "Repeating tasks run at most every 15 minutes. The instruction is written to the assistant, in the second person, and must stand alone.",
    `The user's time zone is ${timeZone}. Right now it is ${draftPromptNow(now, timeZone)}.`,
  ];
  return { system: [system.join("\n")], user: [request] };
}

/** Removes trailing periods without a pattern that rescans a long run of them. */
function withoutTrailingPeriods(text: string): string {
  let end = text.length;
  while (end > 0 && text[end - 1] === ".") end--;
  return text.slice(0, end);
}

export function parseTaskDraft(answer: string, timeZone: string, now: number): TaskDraft | { error: string } {
  const span = extractJsonObject(answer);
  if (span === undefined) return { error: "no draft in the answer" };
  let parsed: unknown;
  try {
    parsed = JSON.parse(span);
  } catch {
    return { error: "the draft wasn't valid JSON" };
  }
  const draft = (parsed !== null && typeof parsed === "object" ? parsed : {}) as Record<string, unknown>;
  const title = typeof draft.title === "string" ? withoutTrailingPeriods(draft.title.trim()) : "";
  if (title === "" || title.length > MAX_TITLE) return { error: "missing a title" };
  const instruction = typeof draft.instruction === "string" ? draft.instruction.trim() : "";
  if (instruction === "") return { error: "missing an instruction" };
  let schedule: Schedule;
  if (draft.kind === "once") {
    const at = typeof draft.at === "string" ? Date.parse(draft.at) : NaN;
    if (!Number.isFinite(at)) return { error: "couldn't read the time" };
    if (at <= now) return { error: "that time has already passed" };
    schedule = { kind: "once", at };
  } else if (draft.kind === "cron") {
    const expr = typeof draft.cron === "string" ? draft.cron.trim() : "";
    if (expr === "") return { error: "missing a repeat pattern" };
    schedule = { kind: "cron", expr, tz: timeZone };
  } else {
    return { error: "unknown schedule kind" };
  }
  const invalid = validateSchedule(schedule, now);
  if (invalid !== undefined) return { error: invalid };
  return { title, instruction, schedule, watch: draft.watch === true };
}

export interface DraftingSettings {
  localBaseUrl: string;
  modelName: string;
}

export interface DraftingDeps {
  ask?: typeof askSideTask;
  now?: () => number;
  timeZone?: () => string;
}

/** Asks the local chat model for a draft; throws "Couldn't draft that task: …" with the reason. */
export async function draftScheduledTask(
  settings: DraftingSettings,
  request: string,
  modelName: string = settings.modelName,
  deps: DraftingDeps = {},
): Promise<TaskDraft> {
  const now = (deps.now ?? Date.now)();
  const timeZone = (deps.timeZone ?? localTimeZone)();
  const answer = await (deps.ask ?? askSideTask)(settings, modelName, taskDraftPrompt(request, new Date(now), timeZone));
  const draft = parseTaskDraft(answer, timeZone, now);
  if ("error" in draft) throw new Error(`Couldn't draft that task: ${draft.error}.`);
  return draft;
}
