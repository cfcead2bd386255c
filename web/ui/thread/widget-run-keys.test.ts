import { describe, expect, it } from "vitest";
import { MemoryStore } from "@/records/storage";
import { MAX_STOPPED_WIDGETS, WidgetRunKeys } from "./widget-run-keys";

describe("which widgets may run after a hang", () => {
  it("stops what was on screen when the page is loaded again, and keeps it stopped at later starts until run again", () => {
    const store = new MemoryStore();
    const first = new WidgetRunKeys(false, store);
    first.shown("msg_a-0");
    first.shown("msg_b-0");
    first.shown("msg_c-1");
    first.hidden("msg_b-0");
    // The page hangs here and the host loads it again.
    const reloaded = new WidgetRunKeys(true, store);
    expect(["msg_a-0", "msg_b-0", "msg_c-1"].map((key) => reloaded.isStopped(key))).toEqual([true, false, true]);
    reloaded.release("msg_a-0");
    const nextStart = new WidgetRunKeys(false, store);
    expect([nextStart.isStopped("msg_a-0"), nextStart.isStopped("msg_c-1")]).toEqual([false, true]);
  });

  it("stops nothing at a fresh start, whatever the last run left on screen", () => {
    const store = new MemoryStore();
    new WidgetRunKeys(false, store).shown("msg_a-0");
    const fresh = new WidgetRunKeys(false, store);
    expect(fresh.isStopped("msg_a-0")).toBe(false);
    // What was left is forgotten, so a later reload does not stop it either.
    expect(new WidgetRunKeys(true, store).isStopped("msg_a-0")).toBe(false);
  });

  it("writes each widget that comes on screen at once, and keeps the stopped list bounded", () => {
    const store = new MemoryStore();
    const keys = new WidgetRunKeys(false, store);
    keys.shown("msg_a-0");
    expect(JSON.parse(store.getItem("vuri:widgets-on-screen")!)).toEqual(["msg_a-0"]);
    for (let i = 0; i < MAX_STOPPED_WIDGETS + 5; i++) keys.shown(`msg_${i}-0`);
    const after = new WidgetRunKeys(true, store);
    expect(JSON.parse(store.getItem("vuri:widgets-stopped")!)).toHaveLength(MAX_STOPPED_WIDGETS);
    expect(after.isStopped(`msg_${MAX_STOPPED_WIDGETS + 4}-0`)).toBe(true);
    expect(after.isStopped("msg_a-0")).toBe(false);
  });

  it("reads damaged storage as empty", () => {
    const store = new MemoryStore();
    store.setItem("vuri:widgets-on-screen", "{not json");
    store.setItem("vuri:widgets-stopped", JSON.stringify([3, "msg_a-0", null]));
    const keys = new WidgetRunKeys(true, store);
    expect(keys.isStopped("msg_a-0")).toBe(true);
    expect(keys.isStopped("3")).toBe(false);
  });
});
