import { describe, expect, it } from "vitest";
import { THREAD_ORDER_KEY, THREAD_ROW_PREFIX, THREADS_KEY, ThreadRows, threadText } from "./thread-rows";

const thread = (id: string, messages: unknown[] = [{ id: `${id}-m1`, role: "user", text: "hi" }]) => ({ id, title: id, updatedAt: 1, messages, projectId: undefined });

describe("thread rows", () => {
  it("write each thread exactly as JSON.stringify would, member order and skipped members included", () => {
    const shapes: unknown[] = [
      { messages: [{ b: 1, a: [1, 2], "10": "x", "2": null }], id: "first" },
      { id: "last", messages: [] },
      { id: "middle", messages: [{ text: "é🙂\u2028\"q\"" }, { images: ["blob:1"], blobId: "b1" }], title: "t", skip: undefined, f: () => 1 },
      { id: "no-messages", title: "x" },
      { id: "odd-messages", messages: "not a list" },
      { messages: [undefined, null, 3] },
      null,
      "a string",
    ];
    for (const shape of shapes) expect(threadText(shape)).toBe(JSON.stringify(shape));
  });

  it("give back the very text of the list, and write only what changed", () => {
    const rows = new ThreadRows();
    const a = thread("a");
    const b = thread("b");
    const first = rows.update([a, b]);
    expect([...first.set.keys()].sort()).toEqual([THREAD_ORDER_KEY, `${THREAD_ROW_PREFIX}a`, `${THREAD_ROW_PREFIX}b`].sort());
    expect(rows.text()).toBe(JSON.stringify([a, b]));

    // One thread changed by identity: only its row goes; a new first thread also moves the order.
    const a2 = { ...a, messages: [...a.messages, { id: "a-m2", role: "assistant", text: "streaming" }] };
    const c = thread("c");
    const next = rows.update([c, a2, b]);
    expect([...next.set.keys()].sort()).toEqual([THREAD_ORDER_KEY, `${THREAD_ROW_PREFIX}a`, `${THREAD_ROW_PREFIX}c`].sort());
    expect(next.remove.size).toBe(0);
    expect(rows.text()).toBe(JSON.stringify([c, a2, b]));

    const removed = rows.update([c, b]);
    expect([...removed.remove]).toEqual([`${THREAD_ROW_PREFIX}a`]);

    // The host's rows read back into the same text.
    const stored = new Map<string, string>([[THREAD_ORDER_KEY, JSON.stringify(["c", "b"])], [`${THREAD_ROW_PREFIX}c`, threadText(c)], [`${THREAD_ROW_PREFIX}b`, threadText(b)]]);
    expect(ThreadRows.fromStored(stored).text()).toBe(JSON.stringify([c, b]));
  });

  it("keep threads without an id, or with one used twice, as rows of their own", () => {
    const rows = new ThreadRows();
    const list = [thread("same"), thread("same"), { title: "no id", messages: [] }];
    const changes = rows.update(list);
    expect(JSON.parse(changes.set.get(THREAD_ORDER_KEY)!)).toEqual(["same", "#1", "#2"]);
    expect(rows.text()).toBe(JSON.stringify(list));
  });

  it("keep a threads text that is not a list as the text it is", () => {
    const rows = new ThreadRows();
    rows.update([thread("a")]);
    const changes = rows.updateText("[{broken");
    expect(changes.set.get(THREADS_KEY)).toBe("[{broken");
    expect([...changes.remove].sort()).toEqual([`${THREAD_ROW_PREFIX}a`, THREAD_ORDER_KEY].sort());
    expect(rows.text()).toBe("[{broken");
    expect(ThreadRows.fromStored(new Map([[THREADS_KEY, "[{broken"]])).text()).toBe("[{broken");
    expect(ThreadRows.fromStored(new Map()).text()).toBeNull();
  });
});
