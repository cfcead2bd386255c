import { describe, expect, it } from "vitest";
import { localTimeZone } from "@/engine/prompts/clock";
import { scheduleFromForm, type Frequency } from "./schedule-from-form";

describe("scheduleFromForm", () => {
  const tz = localTimeZone();
  it.each<[Frequency, string, number, string]>([
    ["daily", "07:30", 1, "30 7 * * *"],
    ["daily", "8:05", 1, "5 8 * * *"],
    ["daily", "", 1, "0 8 * * *"],
    ["weekdays", "09:00", 1, "0 9 * * 1-5"],
    ["weekly", "08:00", 1, "0 8 * * 1"],
    ["weekly", "18:45", 0, "45 18 * * 0"],
    ["hourly", "00:20", 1, "20 * * * *"],
  ])("%s at %j (weekday %i) → %s", (frequency, time, weekday, expr) => {
    expect(scheduleFromForm(frequency, time, "2026-05-04", weekday)).toEqual({ kind: "cron", expr, tz });
  });

  it("reads once as the local date and time", () => {
    expect(scheduleFromForm("once", "07:30", "2026-05-04", 1)).toEqual({ kind: "once", at: new Date(2026, 4, 4, 7, 30).getTime() });
  });
});
