import { nextCronTime, parseCron } from "../cron.mjs";

const at = (iso) => Date.parse(iso);

describe("nextCronTime", () => {
  it.each([
    ["*/15 * * * *", "UTC", "2026-01-01T10:07:30Z", "2026-01-01T10:15:00.000Z"],
    ["*/15 * * * *", "UTC", "2026-01-01T10:15:00Z", "2026-01-01T10:30:00.000Z"],
    ["0 9 * * 1-5", "Europe/London", "2026-01-02T09:00:00Z", "2026-01-05T09:00:00.000Z"],
    ["0 9 * * 1-5", "Europe/London", "2026-07-01T07:00:00Z", "2026-07-01T08:00:00.000Z"],
    ["30 8 * * mon", "America/New_York", "2026-01-01T00:00:00Z", "2026-01-05T13:30:00.000Z"],
    ["0 0 1 1 *", "UTC", "2026-01-01T00:00:00Z", "2027-01-01T00:00:00.000Z"],
    ["0 12 * * 7", "UTC", "2026-01-01T00:00:00Z", "2026-01-04T12:00:00.000Z"],
    // both day fields restricted: either matches
    ["0 6 13 * fri", "UTC", "2026-01-01T00:00:00Z", "2026-01-02T06:00:00.000Z"],
    ["0 6 13 * fri", "UTC", "2026-01-09T07:00:00Z", "2026-01-13T06:00:00.000Z"],
    ["15 10 * * *", "Asia/Kolkata", "2026-03-01T00:00:00Z", "2026-03-01T04:45:00.000Z"],
    // 02:30 does not exist on the spring-forward day in Berlin: a fixed time fires right after the jump,
    // a pattern of several minutes skips what the clock skipped
    ["30 2 * * *", "Europe/Berlin", "2026-03-28T12:00:00Z", "2026-03-29T01:00:00.000Z"],
    ["0,30 2 * * *", "Europe/Berlin", "2026-03-28T12:00:00Z", "2026-03-30T00:00:00.000Z"],
    // 01:30 happens twice when New York falls back: a fixed time fires once, an hourly pattern twice
    ["30 1 * * *", "America/New_York", "2026-11-01T05:31:00Z", "2026-11-02T06:30:00.000Z"],
    ["30 * * * *", "America/New_York", "2026-11-01T05:31:00Z", "2026-11-01T06:30:00.000Z"],
    ["0 0 30 2 *", "UTC", "2026-01-01T00:00:00Z", null],
  ])("%s in %s after %s", (expr, tz, after, expected) => {
    const next = nextCronTime(expr, tz, at(after));
    expect(next === null ? null : new Date(next).toISOString()).toBe(expected);
  });

  it.each(["* * * *", "60 * * * *", "* 24 * * *", "5-1 * * * *", "*/0 * * * *", "x * * * *"])("refuses %j", (expr) => {
    expect(() => parseCron(expr)).toThrow();
  });

  it("refuses an unknown time zone", () => {
    expect(() => nextCronTime("0 9 * * *", "Mars/Olympus", 0)).toThrow(RangeError);
  });
});
