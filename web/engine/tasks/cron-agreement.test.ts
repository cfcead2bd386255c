// The page's evaluator and the cloud stand-in's must agree: the stand-in decides when a task falls due,
// the page shows the user when that will be.
import { describe, expect, it } from "vitest";
import { nextCronTime } from "../../../stand-ins/cloud/cron.mjs";
import { cronEvaluator } from "./schedules";

const CASES: [expr: string, tz: string, after: string][] = [
  // steps, lists, ranges
  ["*/15 * * * *", "UTC", "2026-01-01T10:07:30Z"],
  ["5-50/15 9-17 * * *", "Europe/London", "2026-02-10T08:59:00Z"],
  ["0 9,12,18 * * *", "Asia/Tokyo", "2026-05-05T04:00:00Z"],
  ["0 */6 * * *", "Australia/Sydney", "2026-06-30T23:59:00Z"],
  ["30 8 1-7 * *", "UTC", "2026-03-08T00:00:00Z"],
  // names, and 7 as Sunday
  ["30 8 * * mon", "America/New_York", "2026-01-01T00:00:00Z"],
  ["0 9 * jan,jul *", "UTC", "2026-02-01T00:00:00Z"],
  ["0 12 * * 7", "UTC", "2026-01-01T00:00:00Z"],
  ["0 12 * * 5-7", "UTC", "2026-01-03T13:00:00Z"],
  // both day fields restricted: either day matches
  ["0 6 13 * fri", "UTC", "2026-01-09T07:00:00Z"],
  // Berlin springs forward on 29 March 2026, New York falls back on 1 November 2026
  ["30 2 * * *", "Europe/Berlin", "2026-03-28T12:00:00Z"],
  ["0,30 2 * * *", "Europe/Berlin", "2026-03-28T12:00:00Z"],
  ["*/15 2 * * *", "Europe/Berlin", "2026-03-28T23:30:00Z"],
  ["0 2-3 * * *", "Europe/Berlin", "2026-03-28T23:30:00Z"],
  ["15 3 * * *", "Europe/Berlin", "2026-03-28T23:30:00Z"],
  ["30 1 * * *", "America/New_York", "2026-11-01T05:31:00Z"],
  ["30 1 * * *", "America/New_York", "2026-10-31T12:00:00Z"],
  ["*/20 1 * * *", "America/New_York", "2026-11-01T05:41:00Z"],
  ["0 * * * *", "America/New_York", "2026-11-01T05:01:00Z"],
  ["0 2 * * *", "America/New_York", "2026-03-08T04:00:00Z"],
];

describe("croner and the stand-in's evaluator", () => {
  it.each(CASES)("%s in %s after %s: the next four times agree", (expr, tz, after) => {
    const page = cronEvaluator(expr, tz);
    let pageAt = Date.parse(after);
    let standInAt = pageAt;
    for (let i = 0; i < 4; i++) {
      const fromPage = page.nextAfter(pageAt);
      const fromStandIn = nextCronTime(expr, tz, standInAt) as number | null;
      expect([i, fromStandIn === null ? null : new Date(fromStandIn).toISOString()]).toEqual([i, fromPage === null ? null : new Date(fromPage).toISOString()]);
      if (fromPage === null || fromStandIn === null) break;
      pageAt = fromPage;
      standInAt = fromStandIn;
    }
  });
});
