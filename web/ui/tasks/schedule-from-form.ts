// The schedule the New task form describes, in the device's time zone.

import { cronSchedule, onceSchedule, type Schedule } from "@/engine/tasks/schedules";

export type Frequency = "once" | "hourly" | "daily" | "weekdays" | "weekly";

export const WEEKDAY_NAMES = ["Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"] as const;

/** `time` is "H:MM", `date` "YYYY-MM-DD", `weekday` 0 (Sunday) to 6. */
export function scheduleFromForm(frequency: Frequency, time: string, date: string, weekday: number): Schedule {
  const [hourText, minuteText] = time.split(":");
  const hour = Number.parseInt(hourText ?? "", 10);
  const minute = Number.parseInt(minuteText ?? "", 10);
  const h = Number.isFinite(hour) ? hour : 8;
  const m = Number.isFinite(minute) ? minute : 0;
  switch (frequency) {
    case "once": {
      const [year, month, day] = date.split("-").map(Number) as [number, number, number];
      return onceSchedule(new Date(year, month - 1, day, h, m).getTime());
    }
    case "hourly":
      return cronSchedule(`${m} * * * *`);
    case "daily":
      return cronSchedule(`${m} ${h} * * *`);
    case "weekdays":
      return cronSchedule(`${m} ${h} * * 1-5`);
    case "weekly":
      return cronSchedule(`${m} ${h} * * ${weekday}`);
  }
}
