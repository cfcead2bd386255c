// When the stored collections are written: at once for a change made while nothing streams; gathered while
// a reply streams, and written together after a few hundred milliseconds, at the end of the reply, or when
// the page is hidden or closes.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { collectionsSlice, loadCollections, WRITE_INTERVAL_MS } from "./collections-slice";
import type { SliceContext } from "./slice";
import { MemoryStore } from "@/records/storage";
import type { ControllerState } from "./store-types";

/** A store of just the state the slice reads, with every write counted by key. */
function rig() {
  const storage = new MemoryStore();
  const writes: string[] = [];
  const setItem = storage.setItem.bind(storage);
  storage.setItem = (key, value) => {
    writes.push(key);
    setItem(key, value);
  };
  let state = { ...loadCollections(storage, "https://cloud.test/chat"), streaming: false, handoffRunning: null, notice: null } as unknown as ControllerState;
  const commit = (patch: Partial<ControllerState>) => {
    const previous = state;
    state = { ...state, ...patch };
    slice.react!(previous);
  };
  const ctx = { storage, state: () => state, commit, update: (change: (s: ControllerState) => Partial<ControllerState>) => commit(change(state)) } as unknown as SliceContext;
  const slice = collectionsSlice(ctx);
  slice.start!();
  writes.length = 0;
  const thread = (text: string): Partial<ControllerState> => ({
    threads: [{ id: "thr_1", title: "T", updatedAt: 1, messages: [{ id: "m", role: "assistant", text, createdAt: 1 }] }],
  });
  const stored = () => JSON.parse(storage.getItem("vuri:threads")!)[0]?.messages[0].text;
  return { commit, writes, thread, stored };
}

const pageEvents = new Map<string, () => void>();
beforeEach(() => {
  vi.useFakeTimers();
  pageEvents.clear();
  vi.stubGlobal("addEventListener", (name: string, handler: () => void) => pageEvents.set(name, handler));
  vi.stubGlobal("document", { visibilityState: "visible" });
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("the write-back of the stored collections", () => {
  it("writes a change at once when nothing streams, and only the collection that changed", () => {
    const { commit, writes, thread, stored } = rig();
    commit(thread("hello"));
    expect(writes).toEqual(["vuri:threads"]);
    expect(stored()).toBe("hello");
  });

  it("gathers the pieces of a streaming reply into one write every few hundred milliseconds, and writes the rest when it ends", () => {
    const { commit, writes, thread, stored } = rig();
    commit({ streaming: true });
    for (let i = 1; i <= 50; i++) commit(thread("x".repeat(i)));
    expect(writes).toEqual([]);
    vi.advanceTimersByTime(WRITE_INTERVAL_MS);
    expect(writes).toEqual(["vuri:threads"]);
    expect(stored()).toBe("x".repeat(50));
    commit(thread("x".repeat(51)));
    commit({ memory: [{ id: "mem_1", text: "fact", enabled: true }] } as Partial<ControllerState>);
    commit({ streaming: false });
    expect(writes.slice(1).sort()).toEqual(["vuri:memory", "vuri:threads"]);
    expect(stored()).toBe("x".repeat(51));
    // Nothing waits any more, so the timer writes nothing again.
    vi.advanceTimersByTime(WRITE_INTERVAL_MS * 2);
    expect(writes).toHaveLength(3);
  });

  it.each([
    ["the page is hidden", () => {
      (globalThis.document as { visibilityState: string }).visibilityState = "hidden";
      pageEvents.get("visibilitychange")!();
    }],
    ["the page goes away", () => pageEvents.get("pagehide")!()],
    ["the window closes", () => pageEvents.get("beforeunload")!()],
  ])("writes what waits at once when %s", (_when, happen) => {
    const { commit, writes, thread, stored } = rig();
    commit({ handoffRunning: "msg_phone" } as Partial<ControllerState>);
    commit(thread("half a reply"));
    expect(writes).toEqual([]);
    happen();
    expect(writes).toEqual(["vuri:threads"]);
    expect(stored()).toBe("half a reply");
  });

  it("leaves a visible page's pieces waiting", () => {
    const { commit, writes, thread } = rig();
    commit({ streaming: true });
    commit(thread("piece"));
    pageEvents.get("visibilitychange")!();
    expect(writes).toEqual([]);
  });
});
