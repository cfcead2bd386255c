// Next firing time of a five-field cron expression in an IANA time zone, for the stand-in's task schedules.
// Fields: minute hour day-of-month month day-of-week, each "*", a number, a range "a-b", a step "*/n" or
// "a-b/n", or a comma list of those; months and weekdays may be written as three-letter English names, and
// weekday 7 is Sunday. When both day fields are restricted, a day matches when either does.
//
// Days when the clock changes follow the page's evaluator: a fixed time of day (a single minute and a
// single hour) that the clock skips fires at the first minute after the jump, and one that the clock
// repeats fires only the first time; any other pattern fires at the wall times that happen, each time.

const MONTHS = ["jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"];
const DAYS = ["sun", "mon", "tue", "wed", "thu", "fri", "sat"];
const LIMITS = [[0, 59], [0, 23], [1, 31], [1, 12], [0, 7]];

function parseValue(text, field) {
  const lower = text.toLowerCase();
  if (field === 3 && MONTHS.includes(lower)) return MONTHS.indexOf(lower) + 1;
  if (field === 4 && DAYS.includes(lower)) return DAYS.indexOf(lower);
  if (!/^\d+$/.test(text)) throw new Error(`bad cron value "${text}"`);
  return Number(text);
}

function parseField(text, field) {
  const [min, max] = LIMITS[field];
  const allowed = new Set();
  for (const part of text.split(",")) {
    const [range, stepText] = part.split("/");
    const step = stepText === undefined ? 1 : Number(stepText);
    if (!Number.isSafeInteger(step) || step < 1) throw new Error(`bad cron step "${part}"`);
    let from = min;
    let to = max;
    if (range !== "*") {
      const bounds = range.split("-");
      from = parseValue(bounds[0], field);
      to = bounds.length > 1 ? parseValue(bounds[1], field) : stepText === undefined ? from : max;
    }
    if (from < min || to > max || from > to) throw new Error(`cron value out of range "${part}"`);
    for (let v = from; v <= to; v += step) allowed.add(field === 4 && v === 7 ? 0 : v);
  }
  return { allowed, any: text === "*", single: /^\d+$/.test(text) };
}

export function parseCron(expr) {
  const fields = String(expr).trim().split(/\s+/);
  if (fields.length !== 5) throw new Error("a cron expression has five fields");
  return fields.map(parseField);
}

const formats = new Map();
function localParts(ms, tz) {
  let format = formats.get(tz);
  if (!format) {
    format = new Intl.DateTimeFormat("en-US", { timeZone: tz, hourCycle: "h23", year: "numeric", month: "numeric", day: "numeric", hour: "numeric", minute: "numeric", weekday: "short" });
    formats.set(tz, format);
  }
  const parts = Object.fromEntries(format.formatToParts(new Date(ms)).map((p) => [p.type, p.value]));
  const local = { minute: Number(parts.minute), hour: Number(parts.hour), day: Number(parts.day), month: Number(parts.month), weekday: DAYS.indexOf(parts.weekday.toLowerCase()) };
  return { ...local, wall: Date.UTC(Number(parts.year), local.month - 1, local.day, local.hour, local.minute) / 60_000 };
}

/** The first whole minute after `afterMs` at which the expression fires, or null within a year and a day. */
export function nextCronTime(expr, tz, afterMs) {
  const [minute, hour, dom, month, dow] = parseCron(expr);
  const fixed = minute.single && hour.single;
  const dayMatches = (p) => {
    const domOk = dom.allowed.has(p.day);
    const dowOk = dow.allowed.has(p.weekday);
    return month.allowed.has(p.month) && (dom.any || dow.any ? domOk && dowOk : domOk || dowOk);
  };
  let t = Math.floor(afterMs / 60_000) * 60_000 + 60_000;
  const end = afterMs + 367 * 86_400_000;
  while (t <= end) {
    const p = localParts(t, tz);
    if (fixed) {
      const before = localParts(t - 60_000, tz);
      const skipped = before.wall - before.hour * 60 - before.minute + [...hour.allowed][0] * 60 + [...minute.allowed][0];
      if (p.wall - before.wall > 1 && skipped > before.wall && skipped < p.wall && dayMatches(before)) return t;
    }
    const dayOk = dayMatches(p);
    if (!dayOk || !hour.allowed.has(p.hour)) {
      t += (60 - p.minute) * 60_000; // the next local hour
      continue;
    }
    const repeated = fixed && localParts(t - 3_600_000, tz).wall === p.wall;
    if (minute.allowed.has(p.minute) && !repeated) return t;
    t += 60_000;
  }
  return null;
}
