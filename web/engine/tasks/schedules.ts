// When a scheduled task runs: the schedule record, its validation (with the 15-minute floor), the text the
// user sees for it, and the check that a chat message reads like a request to schedule something.

import { Cron } from "croner";
import { localTimeZone } from "../prompts/clock";

export type Schedule = { kind: "once"; at: number } | { kind: "cron"; expr: string; tz: string };
export type CronSchedule = Extract<Schedule, { kind: "cron" }>;

export const TASK_LIMITS = { minIntervalMinutes: 15 } as const;

export const NOTHING_TO_REPORT = "NOTHING_TO_REPORT";
export const WATCH_INSTRUCTION =
  "This task is a watch. Check the condition now. If it does not hold yet, answer with exactly NOTHING_TO_REPORT and nothing else. If it holds, say so in a short message with the facts and sources.";

const INVALID_CRON = "invalid cron expression";

export const cronSchedule = (expr: string): CronSchedule => ({ kind: "cron", expr, tz: localTimeZone() });
export const onceSchedule = (at: number): Schedule => ({ kind: "once", at });

export interface CronEvaluator {
  /** The first fire time strictly after `after` (ms), or null when it never fires again. */
  nextAfter(after: number): number | null;
}

/**
 * An evaluator for a five-field expression in an IANA zone. The evaluator library also reads seconds,
 * years and nicknames, which a stored schedule never holds, so anything but five fields is refused before
 * it sees it. Throws with the library's own message for a bad field or zone.
 */
export function cronEvaluator(expr: string, tz: string): CronEvaluator {
  if (expr.trim().split(/\s+/).length !== 5) throw new Error(INVALID_CRON);
  const cron = new Cron(expr, { timezone: tz });
  return {
    nextAfter(after) {
      const next = cron.nextRun(new Date(after));
      return next ? next.getTime() : null;
    },
  };
}

/** Nothing when valid, otherwise the message that says why not. */
export function validateSchedule(schedule: Schedule, now: number = Date.now()): string | undefined {
  if (schedule.kind === "once") return Number.isFinite(schedule.at) ? undefined : "once schedule needs a timestamp";
  let previous: number | null;
  let evaluator: CronEvaluator;
  // The zone is only looked at when the first time is computed, so that computation shares the guard.
  try {
    evaluator = cronEvaluator(schedule.expr, schedule.tz);
    previous = evaluator.nextAfter(now);
  } catch (error) {
    return error instanceof Error && error.message ? error.message : INVALID_CRON;
  }
  if (previous === null) return "cron expression never fires";
  for (let i = 0; i < 3; i++) {
    const next = evaluator.nextAfter(previous + 1);
    if (next === null) return undefined;
    if ((next - previous) / 60_000 + 1e-9 < TASK_LIMITS.minIntervalMinutes) return `minimum interval is ${TASK_LIMITS.minIntervalMinutes} minutes`;
    previous = next;
  }
  return undefined;
}

const DAY_NAMES = ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"];
const NUMBER = /^\d+$/;
const NUMBER_RANGE = /^(\d+)-(\d+)$/;

/** A day-of-week field of numbers and number ranges within 0–7 as names, or nothing when it is anything else. */
function weekdayNames(field: string): string | undefined {
  const names: string[] = [];
  for (const entry of field.split(",")) {
    const range = NUMBER_RANGE.exec(entry);
    const from = range ? Number(range[1]) : NUMBER.test(entry) ? Number(entry) : NaN;
    const to = range ? Number(range[2]) : from;
    if (!Number.isInteger(from) || from > to || to > 7) return undefined;
    for (let day = from; day <= to; day++) names.push(DAY_NAMES[day % 7]!);
  }
  return names.join(", ");
}

const pad = (field: string) => field.padStart(2, "0");

/** A short text for the user; anything it cannot say exactly is shown as the expression itself. */
export function describeSchedule({ expr, tz }: { expr: string; tz: string }): string {
  const literal = `${expr} (${tz})`;
  const parts = expr.split(" ");
  if (parts.length !== 5) return literal;
  const [minute, hour, dom, month, dow] = parts as [string, string, string, string, string];
  if (minute === "*" && hour === "*") return dom === "*" && month === "*" && dow === "*" ? `Every minute (${tz})` : literal;
  if (!NUMBER.test(minute) || !NUMBER.test(hour) || month !== "*") return literal;
  let days: string | undefined;
  if (dom === "*" && dow === "*") days = "every day";
  else if (dow === "*") days = NUMBER.test(dom) ? `day ${dom}` : undefined;
  else if (dom === "*") days = weekdayNames(dow);
  if (days === undefined) return literal;
  return `${days} at ${pad(hour)}:${pad(minute)} (${tz})`;
}

// Whole words in any case. Every alternative is a fixed word sequence, and the text is at most 400
// characters, so a hostile message cannot make these searches slow.
const WEEKDAYS = "monday|tuesday|wednesday|thursday|friday|saturday|sunday";
const SCHEDULE_PHRASES = [
  /\bremind me\b/i,
  new RegExp(`\\bevery[ \\t]+(?:day|morning|evening|night|week|weekday|weekend|hour|${WEEKDAYS}|\\d+[ \\t]*(?:minutes|hours|days))\\b`, "i"),
  /\beach[ \t]+(?:morning|day|week)\b/i,
  /\b(?:daily|weekly|hourly)\b/i,
  /\b(?:tell|let|notify|ping|alert)[ \t]+me[ \t]+(?:know[ \t]+)?(?:when|if|once)\b/i,
  /\bkeep an eye on\b/i,
];

export function detectScheduleIntent(text: string): boolean {
  const trimmed = text.trim();
  if (trimmed.length < 8 || trimmed.length > 400) return false;
  return SCHEDULE_PHRASES.some((phrase) => phrase.test(trimmed));
}

/** Whether a watch's reply ends in the marker word (bold, quoted as code, with a final period, any case). */
export function isNothingToReport(text: string): boolean {
  const lines = text
    .trim()
    .split("\n")
    .map((line) => line.trim())
    .filter((line) => line !== "");
  const last = lines.at(-1) ?? "";
  // Trimmed by hand: an end-anchored pattern would rescan a long run of such characters from every start.
  let end = last.length;
  while (end > 0 && TRAILING.has(last[end - 1]!)) end--;
  let start = 0;
  while (start < end && LEADING.has(last[start]!)) start++;
  return last.slice(start, end).toUpperCase() === NOTHING_TO_REPORT;
}

const LEADING = new Set([" ", "\t", "\r", "\f", "\v", "`", "*"]);
const TRAILING = new Set([...LEADING, "."]);
