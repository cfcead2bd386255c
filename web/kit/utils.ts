import { clsx, type ClassValue } from "clsx";
import { twMerge } from "tailwind-merge";

/**
 * Joins class values (texts, lists, maps of class to condition, nothing) into one class string. When two
 * utility classes set the same property the later one wins, so a caller's classes override a block's own.
 */
export function mergeClassNames(...values: ClassValue[]): string {
  return twMerge(clsx(values));
}

const DAY_MS = 86_400_000;

/**
 * A short label for a moment relative to `now`: the clock time from today's local midnight on, "Yesterday"
 * for the day before, otherwise the month and day (with the year when it is not this year). `locale` is the
 * user's locale unless given.
 */
export function formatRelativeDate(
  timestamp: number | Date,
  now: number | Date = Date.now(),
  locale?: string | string[],
): string {
  const when = new Date(timestamp);
  const current = new Date(now);
  if (Number.isNaN(when.getTime())) return "";
  const midnight = new Date(current.getFullYear(), current.getMonth(), current.getDate()).getTime();
  const at = when.getTime();
  if (at >= midnight) return when.toLocaleTimeString(locale, { hour: "numeric", minute: "2-digit" });
  if (at >= midnight - DAY_MS) return "Yesterday";
  const sameYear = when.getFullYear() === current.getFullYear();
  return when.toLocaleDateString(locale, {
    month: "short",
    day: "numeric",
    ...(sameYear ? {} : { year: "numeric" }),
  });
}

export interface PinnableByTime {
  pinned?: boolean;
  updatedAt: number;
}

/** Sort order of thread lists: pinned before unpinned, then the most recently updated first. */
export function byPinnedThenRecent(a: PinnableByTime, b: PinnableByTime): number {
  const pinA = a.pinned ? 1 : 0;
  const pinB = b.pinned ? 1 : 0;
  if (pinA !== pinB) return pinB - pinA;
  return b.updatedAt - a.updatedAt;
}
