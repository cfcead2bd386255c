import { describe, expect, it } from "vitest";
import { describeSchedule, detectScheduleIntent, isNothingToReport, validateSchedule } from "./schedules";

const JAN_1 = Date.parse("2026-01-01T00:00:00Z");
const cron = (expr: string, tz = "UTC") => ({ kind: "cron" as const, expr, tz });

describe("validateSchedule", () => {
  it.each([
    ["*/10 * * * *", "UTC", "minimum interval is 15 minutes"],
    ["*/15 * * * *", "UTC", undefined],
    ["0 9,9 * * *", "UTC", undefined],
    ["0,10 9 * * 1", "UTC", "minimum interval is 15 minutes"],
    ["0 0 31 2 *", "UTC", "cron expression never fires"],
    ["0 9 * * 1-5", "Europe/Paris", undefined],
    // seconds, years and nicknames are the evaluator's extensions, not schedules
    ["0 0 9 * * *", "UTC", "invalid cron expression"],
    ["0 9 * * * 2027", "UTC", "invalid cron expression"],
    ["@daily", "UTC", "invalid cron expression"],
    ["0 9 * *", "UTC", "invalid cron expression"],
    ["0 99 * * *", "UTC", "CronPattern: Invalid value for hour: 99"],
  ])("%s in %s", (expr, tz, expected) => {
    expect(validateSchedule(cron(expr, tz), JAN_1)).toBe(expected);
  });

  it("answers the evaluator's message for an unknown zone", () => {
    expect(validateSchedule(cron("0 9 * * *", "Mars/Olympus_Mons"), JAN_1)).toMatch(/Invalid timezone 'Mars\/Olympus_Mons'/);
  });

  it("measures gaps in real time on a day the clock jumps", () => {
    // Every 15 minutes through the night Berlin springs forward: the gaps stay 15 minutes of real time.
    expect(validateSchedule(cron("*/15 * * * *", "Europe/Berlin"), Date.parse("2026-03-29T00:40:00Z"))).toBeUndefined();
    // 01:45 and 03:00 are 15 minutes apart that night, and no shorter gap follows.
    expect(validateSchedule(cron("45 1 * * *", "Europe/Berlin"), Date.parse("2026-03-28T12:00:00Z"))).toBeUndefined();
  });

  it.each([
    [{ kind: "once" as const, at: JAN_1 }, undefined],
    [{ kind: "once" as const, at: Number.NaN }, "once schedule needs a timestamp"],
    [{ kind: "once" as const, at: Infinity }, "once schedule needs a timestamp"],
  ])("once at %o", (schedule, expected) => {
    expect(validateSchedule(schedule, JAN_1)).toBe(expected);
  });
});

describe("describeSchedule", () => {
  it.each([
    // the plain forms
    ["0 7 * * 1-5", "Europe/Paris", "Mon, Tue, Wed, Thu, Fri at 07:00 (Europe/Paris)"],
    ["30 * * * *", "Europe/Paris", "30 * * * * (Europe/Paris)"],
    ["0 8 * * *", "Europe/Berlin", "every day at 08:00 (Europe/Berlin)"],
    ["30 9 * * 1,2,3,4,5", "America/New_York", "Mon, Tue, Wed, Thu, Fri at 09:30 (America/New_York)"],
    ["0 9 15 * *", "UTC", "day 15 at 09:00 (UTC)"],
    ["* * * * *", "UTC", "Every minute (UTC)"],
    ["0 9 * * 0,7", "UTC", "Sun, Sun at 09:00 (UTC)"],
    ["0 9 * * 5-7", "UTC", "Fri, Sat, Sun at 09:00 (UTC)"],
    ["0  9 * * *", "UTC", "0  9 * * * (UTC)"],
    // what it cannot say exactly stays the expression
    ["*/15 9 * * *", "UTC", "*/15 9 * * * (UTC)"],
    ["0 9,17 * * *", "UTC", "0 9,17 * * * (UTC)"],
    ["0 */2 * * *", "UTC", "0 */2 * * * (UTC)"],
    ["0 9 1,15 * *", "UTC", "0 9 1,15 * * (UTC)"],
    ["0 9 * * mon-fri", "UTC", "0 9 * * mon-fri (UTC)"],
    ["0 9 * * */2", "UTC", "0 9 * * */2 (UTC)"],
    ["0 9 * 1 *", "UTC", "0 9 * 1 * (UTC)"],
    ["0 9 1 * 1", "UTC", "0 9 1 * 1 (UTC)"],
    ["0 9 * * 8", "UTC", "0 9 * * 8 (UTC)"],
    ["0 9 * * 5-1", "UTC", "0 9 * * 5-1 (UTC)"],
    ["* * * * 1", "UTC", "* * * * 1 (UTC)"],
    ["* 9 * * *", "UTC", "* 9 * * * (UTC)"],
  ])("%s in %s", (expr, tz, expected) => {
    expect(describeSchedule({ expr, tz })).toBe(expected);
  });
});

describe("detectScheduleIntent", () => {
  it.each([
    ["remind me to stretch", true],
    ["Remind me", true],
    ["remind me to call mum", true],
    ["REMIND ME tomorrow about the bins", true],
    ["please remind the team", false],
    ["send me the news every day", true],
    ["check it every Monday", true],
    ["ping the server every 30 minutes", true],
    ["do this every 2 hours", true],
    ["every weekday at 8 check the build", true],
    ["everyday things are hard", false],
    ["every person in the room", false],
    ["each morning give me a summary", true],
    ["each person gets one", false],
    ["a daily summary please", true],
    ["the weekly report", true],
    ["hourly checks of the site", true],
    ["tell me when the price drops", true],
    ["let me know if it rains", true],
    ["notify me once it ships", true],
    ["alert me if the build fails", true],
    ["tell me a joke about cats", false],
    ["keep an eye on the stock price", true],
    ["dailynews is a site", false],
  ])("%j → %s", (text, expected) => {
    expect(detectScheduleIntent(text)).toBe(expected);
  });

  it.each([
    ["daily x", 7, false],
    ["daily xy", 8, true],
    [`remind me ${"x".repeat(390)}`, 400, true],
    [`remind me ${"x".repeat(391)}`, 401, false],
    [`   remind me to stretch now   `, 24, true],
  ])("%j is %i characters once trimmed", (text, length, expected) => {
    expect(text.trim().length).toBe(length);
    expect(detectScheduleIntent(text)).toBe(expected);
  });

  it("reads 'remind me' in a 17-character text, and not 'remind' alone", () => {
    expect(detectScheduleIntent("remind me at noon")).toBe(true);
    expect("remind me at noon".length).toBe(17);
    expect(detectScheduleIntent("remind the whole team")).toBe(false);
  });

  it("stays fast on long hostile texts", () => {
    const hostile = [
      `every${" ".repeat(395)}`,
      `${"every ".repeat(66)}x`,
      `tell ${"me ".repeat(131)}`,
      "e".repeat(100_000),
      `remind me ${" ".repeat(100_000)}`,
    ];
    const started = performance.now();
    for (let i = 0; i < 50; i++) for (const text of hostile) detectScheduleIntent(text);
    // A backtracking pattern takes seconds on these; a linear one stays far below.
    expect(performance.now() - started).toBeLessThan(2_000);
  });
});

describe("isNothingToReport", () => {
  it.each([
    ["NOTHING_TO_REPORT", true],
    ["  nothing_to_report  ", true],
    ["Checked the page.\n\n**NOTHING_TO_REPORT.**", true],
    ["`NOTHING_TO_REPORT`", true],
    ["Nothing_To_Report...", true],
    ["NOTHING_TO_REPORT\nBut the price fell to $12.", false],
    ["The price fell. NOTHING_TO_REPORT was not the answer", false],
    ["", false],
    ["NOTHING TO REPORT", false],
  ])("%j → %s", (text, expected) => {
    expect(isNothingToReport(text)).toBe(expected);
  });

  it("stays fast on a long run of trailing marks", () => {
    const started = performance.now();
    expect(isNothingToReport(`x${". ".repeat(200_000)}y`)).toBe(false);
    expect(performance.now() - started).toBeLessThan(2_000);
  });
});
