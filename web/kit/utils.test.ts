import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { byPinnedThenRecent, formatRelativeDate, mergeClassNames } from "./utils";

describe("mergeClassNames", () => {
  it.each([
    [["px-3", "px-1"], "px-1"],
    [["h-9 px-4 text-sm", "h-6"], "px-4 text-sm h-6"],
    [["bg-primary", { "bg-destructive": true, hidden: false }], "bg-destructive"],
    [["rounded-md", ["shadow-xs", ["border"]], undefined, null, false, ""], "rounded-md shadow-xs border"],
    [["text-muted-foreground", "text-sm"], "text-muted-foreground text-sm"],
    [["p-2", "px-1"], "p-2 px-1"],
    [["px-1", "p-2"], "p-2"],
    [["dark:bg-input/30", "dark:bg-transparent"], "dark:bg-transparent"],
    [[], ""],
  ] as const)("%j gives %j", (values, expected) => {
    expect(mergeClassNames(...(values as unknown as Parameters<typeof mergeClassNames>))).toBe(expected);
  });
});

describe("formatRelativeDate", () => {
  let savedZone: string | undefined;
  beforeAll(() => {
    savedZone = process.env.TZ;
    process.env.TZ = "Europe/Berlin";
  });
  afterAll(() => {
    if (savedZone === undefined) delete process.env.TZ;
    else process.env.TZ = savedZone;
  });

  // Local wall-clock times in Berlin; "now" is 14 March 2026, 10:30 (CET, UTC+1).
  const at = (iso: string) => new Date(iso).getTime();
  const now = at("2026-03-14T10:30:00+01:00");

  it.each([
    ["earlier today", "2026-03-14T08:05:00+01:00", "en-US", "8:05 AM"],
    ["earlier today, 24-hour locale keeps the hour unpadded", "2026-03-14T08:05:00+01:00", "en-GB", "8:05"],
    ["today's midnight itself", "2026-03-14T00:00:00+01:00", "en-GB", "0:00"],
    ["later today", "2026-03-14T22:45:00+01:00", "en-GB", "22:45"],
    ["23:59 yesterday", "2026-03-13T23:59:00+01:00", "en-GB", "Yesterday"],
    ["yesterday's midnight", "2026-03-13T00:00:00+01:00", "en-GB", "Yesterday"],
    ["a minute before yesterday", "2026-03-12T23:59:00+01:00", "en-US", "Mar 12"],
    ["earlier this year", "2026-01-02T12:00:00+01:00", "en-GB", "2 Jan"],
    ["a day last year", "2025-12-31T12:00:00+01:00", "en-US", "Dec 31, 2025"],
    ["a day last year, en-GB", "2025-12-31T12:00:00+01:00", "en-GB", "31 Dec 2025"],
  ])("%s", (_name, iso, locale, expected) => {
    expect(formatRelativeDate(at(iso), now, locale)).toBe(expected);
  });

  it("counts days from local midnight, not from 24 hours ago", () => {
    // 01:00 local: 23:30 the evening before is only 90 minutes ago but is not today.
    const earlyMorning = at("2026-03-14T01:00:00+01:00");
    expect(formatRelativeDate(at("2026-03-13T23:30:00+01:00"), earlyMorning, "en-GB")).toBe("Yesterday");
  });

  it("accepts dates as well as timestamps and answers nothing for an invalid one", () => {
    expect(formatRelativeDate(new Date(at("2026-03-14T09:00:00+01:00")), new Date(now), "en-GB")).toBe("9:00");
    expect(formatRelativeDate(Number.NaN, now, "en-GB")).toBe("");
  });
});

describe("byPinnedThenRecent", () => {
  it("puts pinned first, then the most recently updated", () => {
    const threads = [
      { id: "old", updatedAt: 100 },
      { id: "pinned-old", updatedAt: 50, pinned: true },
      { id: "new", updatedAt: 300 },
      { id: "pinned-new", updatedAt: 200, pinned: true },
      { id: "unpinned-flag", updatedAt: 250, pinned: false },
    ];
    expect([...threads].sort(byPinnedThenRecent).map((t) => t.id)).toEqual([
      "pinned-new",
      "pinned-old",
      "new",
      "unpinned-flag",
      "old",
    ]);
  });

  it("treats equal items as equal", () => {
    expect(byPinnedThenRecent({ updatedAt: 5 }, { updatedAt: 5, pinned: false })).toBe(0);
  });
});
