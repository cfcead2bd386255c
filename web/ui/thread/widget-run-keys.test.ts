import { describe, expect, it } from "vitest";
import { MemoryStore } from "@/records/storage";
import { HostStore, type WriteAnswer, type WriteBatch } from "@/bridge/host-store";
import { MAX_STOPPED_WIDGETS, WidgetRunKeys } from "./widget-run-keys";

describe("which widgets may run after a hang", () => {
  it("stops what was on screen when the page died, and keeps it stopped at later starts until run again", () => {
    const store = new MemoryStore();
    const first = new WidgetRunKeys(store);
    first.shown("msg_a-0");
    first.shown("msg_b-0");
    first.shown("msg_c-1");
    first.hidden("msg_b-0");
    // The page hangs here; the host ends it and loads it again.
    const next = new WidgetRunKeys(store);
    expect(["msg_a-0", "msg_b-0", "msg_c-1"].map((key) => next.isStopped(key))).toEqual([true, false, true]);
    next.release("msg_a-0");
    next.closed();
    const later = new WidgetRunKeys(store);
    expect([later.isStopped("msg_a-0"), later.isStopped("msg_c-1")]).toEqual([false, true]);
  });

  it("stops nothing after a page that closed as it should", () => {
    const store = new MemoryStore();
    const keys = new WidgetRunKeys(store);
    keys.shown("msg_a-0");
    keys.closed();
    expect(new WidgetRunKeys(store).isStopped("msg_a-0")).toBe(false);
  });

  it("writes each widget that comes on screen at once, and keeps the stopped list bounded", () => {
    const store = new MemoryStore();
    const keys = new WidgetRunKeys(store);
    keys.shown("msg_a-0");
    expect(JSON.parse(store.getItem("vuri:widgets-on-screen")!)).toEqual(["msg_a-0"]);
    for (let i = 0; i < MAX_STOPPED_WIDGETS + 5; i++) keys.shown(`msg_${i}-0`);
    const after = new WidgetRunKeys(store);
    expect(JSON.parse(store.getItem("vuri:widgets-stopped")!)).toHaveLength(MAX_STOPPED_WIDGETS);
    expect(after.isStopped(`msg_${MAX_STOPPED_WIDGETS + 4}-0`)).toBe(true);
    expect(after.isStopped("msg_a-0")).toBe(false);
  });

  it("hands the widget on screen to the host's store before its document can run, even behind a write still on its way", async () => {
    // A reply streaming into a long chat keeps a write on its way; the widget's note must not wait behind it,
    // since a widget that loops holds the page before that write is answered.
    const sent: WriteBatch[] = [];
    const answers: (() => void)[] = [];
    const store = new HostStore({}, (batch) => {
      sent.push(batch);
      return new Promise<WriteAnswer>((resolve) => answers.push(() => resolve({ saved: true })));
    });
    const keys = new WidgetRunKeys(store);
    await Promise.resolve();
    store.setItem("vuri:threads", "[]");
    await Promise.resolve();
    const before = sent.length;
    keys.shown("msg_a-0");
    expect(sent.slice(before).map((batch) => batch.set["vuri:widgets-on-screen"])).toEqual(['["msg_a-0"]']);
    for (const answer of answers.splice(0)) answer();
    await store.whenWritten();
    for (const answer of answers.splice(0)) answer();
  });

  it("reads damaged storage as empty", () => {
    const store = new MemoryStore();
    store.setItem("vuri:widgets-on-screen", "{not json");
    store.setItem("vuri:widgets-stopped", JSON.stringify([3, "msg_a-0", null]));
    const keys = new WidgetRunKeys(store);
    expect(keys.isStopped("msg_a-0")).toBe(true);
    expect(keys.isStopped("3")).toBe(false);
  });
});
