import { describe, expect, it } from "vitest";
import { MemoryStore } from "@/records/storage";
import { DAY_MS, createDevicePromo, shouldShowDevicePromo, type DevicePromoState } from "./device-promo";

const KEY = "vuri:devicePromo";
const START = Date.UTC(2026, 2, 1, 9);
const HOUR = 3_600_000;

/**
 * Runs the page's launches on one store: each entry is a launch at that time, with what the home view would
 * see then; answers whether the dialog opened on each launch (it shows at most once per run).
 */
function launches(store: MemoryStore, runs: { at: number; linked?: boolean; signedIn?: boolean; optOut?: boolean }[]): boolean[] {
  return runs.map(({ at, linked = false, signedIn = true, optOut = false }) => {
    const promo = createDevicePromo({ now: () => at, storage: store });
    const show = shouldShowDevicePromo(promo.load(), { now: at, linked, signedIn });
    if (show) {
      promo.markShown();
      if (optOut) promo.optOut();
    }
    return show;
  });
}

const stored = (store: MemoryStore): DevicePromoState => JSON.parse(store.getItem(KEY) ?? "null");
const day = (n: number, hours = 0) => START + n * DAY_MS + hours * HOUR;

describe("when the invitation shows, over launches on the clock", () => {
  it.each([
    { why: "first run", runs: [{ at: day(0) }], shows: [false] },
    { why: "third launch on the third day", runs: [{ at: day(0) }, { at: day(1) }, { at: day(3) }], shows: [false, false, true] },
    { why: "third launch before three days have passed", runs: [{ at: day(0) }, { at: day(1) }, { at: day(3, -1) }], shows: [false, false, false] },
    { why: "the same day again after showing", runs: [{ at: day(0) }, { at: day(1) }, { at: day(3) }, { at: day(3, 5) }], shows: [false, false, true, false] },
    {
      why: "the 14-day gap after the first showing",
      runs: [{ at: day(0) }, { at: day(1) }, { at: day(3) }, { at: day(17, -1) }, { at: day(17) }],
      shows: [false, false, true, false, true],
    },
    {
      why: "the 30-day gap after the second showing",
      runs: [{ at: day(0) }, { at: day(1) }, { at: day(3) }, { at: day(17) }, { at: day(47, -1) }, { at: day(47) }],
      shows: [false, false, true, true, false, true],
    },
    {
      why: "never after three showings",
      runs: [{ at: day(0) }, { at: day(1) }, { at: day(3) }, { at: day(17) }, { at: day(47) }, { at: day(400) }],
      shows: [false, false, true, true, true, false],
    },
    {
      why: "never after opting out",
      runs: [{ at: day(0) }, { at: day(1) }, { at: day(3), optOut: true }, { at: day(30) }, { at: day(400) }],
      shows: [false, false, true, false, false],
    },
    { why: "never while linked", runs: [{ at: day(0) }, { at: day(1) }, { at: day(3), linked: true }, { at: day(90), linked: true }], shows: [false, false, false, false] },
    { why: "never while signed out", runs: [{ at: day(0) }, { at: day(1) }, { at: day(3), signedIn: false }], shows: [false, false, false] },
  ])("$why", ({ runs, shows }) => {
    expect(launches(new MemoryStore(), runs)).toEqual(shows);
  });

  it("creates the record on the first run with one launch, and counts showings with their time", () => {
    const store = new MemoryStore();
    launches(store, [{ at: day(0) }]);
    expect(stored(store)).toEqual({ firstLaunchAt: day(0), launches: 1, shown: 0 });
    launches(store, [{ at: day(1) }, { at: day(3), optOut: true }]);
    expect(stored(store)).toEqual({ firstLaunchAt: day(0), launches: 3, shown: 1, lastShownAt: day(3), optedOut: true });
  });

  it.each([
    ["no firstLaunchAt", { launches: 9, shown: 0 }],
    ["a text firstLaunchAt", { firstLaunchAt: "2026-01-01", launches: 9, shown: 0 }],
    ["an array", [1, 2, 3]],
    ["a number", 5],
  ])("replaces a record with %s by a fresh one", (_why, record) => {
    const store = new MemoryStore();
    store.setItem(KEY, JSON.stringify(record));
    expect(launches(store, [{ at: day(10) }])).toEqual([false]);
    expect(stored(store)).toEqual({ firstLaunchAt: day(10), launches: 1, shown: 0 });
  });

  it("reads unreadable text as no record, and counts a record's missing launches as 0", () => {
    const store = new MemoryStore();
    store.setItem(KEY, "{not json");
    launches(store, [{ at: day(2) }]);
    expect(stored(store)).toEqual({ firstLaunchAt: day(2), launches: 1, shown: 0 });
    store.setItem(KEY, JSON.stringify({ firstLaunchAt: day(0) }));
    launches(store, [{ at: day(2) }]);
    expect(stored(store)).toEqual({ firstLaunchAt: day(0), launches: 1, shown: 0 });
  });

  it("counts one launch per page life however often the state is asked for", () => {
    const store = new MemoryStore();
    const promo = createDevicePromo({ now: () => day(0), storage: store });
    promo.load();
    promo.load();
    expect(stored(store).launches).toBe(1);
    expect(promo.shownThisRun()).toBe(false);
    promo.markShown();
    expect(promo.shownThisRun()).toBe(true);
  });

  it("shows nothing without a state or with a gap it doesn't know", () => {
    const circumstances = { now: day(500), linked: false, signedIn: true };
    expect(shouldShowDevicePromo(null, circumstances)).toBe(false);
    expect(shouldShowDevicePromo({ firstLaunchAt: day(0), launches: 5, shown: 1 }, circumstances)).toBe(false);
  });
});
