// Dates on approval cards, phrased the way a person reads them: "Mon, Mar 9, 9–10:30 AM".

const WEEKDAYS = ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"];
const MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];

function parseWhen(value: unknown): Date | undefined {
  if (typeof value !== "string") return undefined;
  const day = /^(\d{4})-(\d{2})-(\d{2})$/.exec(value);
  // A bare date means that day on the user's own calendar, not midnight UTC.
  const date = day ? new Date(Number(day[1]), Number(day[2]) - 1, Number(day[3])) : new Date(value);
  return Number.isNaN(date.getTime()) ? undefined : date;
}

function shortDate(date: Date, now: Date): string {
  const base = `${WEEKDAYS[date.getDay()]}, ${MONTHS[date.getMonth()]} ${date.getDate()}`;
  return date.getFullYear() === now.getFullYear() ? base : `${base}, ${date.getFullYear()}`;
}

function clockTime(date: Date, withHalf = true): string {
  const hour = date.getHours() % 12 === 0 ? 12 : date.getHours() % 12;
  const minutes = date.getMinutes() === 0 ? "" : `:${String(date.getMinutes()).padStart(2, "0")}`;
  return withHalf ? `${hour}${minutes} ${date.getHours() < 12 ? "AM" : "PM"}` : `${hour}${minutes}`;
}

function sameDay(a: Date, b: Date): boolean {
  return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
}

export function formatWhen(start: unknown, end?: unknown, allDay = false, now: Date = new Date()): string {
  const from = parseWhen(start);
  if (!from) return typeof start === "string" ? start : "";
  if (allDay) return `${shortDate(from, now)} (all day)`;
  const to = parseWhen(end);
  if (!to || to.getTime() <= from.getTime()) return `${shortDate(from, now)}, ${clockTime(from)}`;
  if (!sameDay(from, to)) {
    return `${shortDate(from, now)}, ${clockTime(from)} – ${shortDate(to, now)}, ${clockTime(to)}`;
  }
  const sameHalf = from.getHours() < 12 === to.getHours() < 12;
  return `${shortDate(from, now)}, ${clockTime(from, !sameHalf)}–${clockTime(to)}`;
}
