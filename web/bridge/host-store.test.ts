// @vitest-environment happy-dom
import { describe, expect, it } from "vitest";
import { HostStore, type WriteAnswer, type WriteBatch } from "./host-store";
import { loadStored, saveStored, type StoreFault } from "@/records/storage";
import { THREAD_ROW_PREFIX } from "@/records/thread-rows";

const FULL: StoreFault = { cause: "full", detail: "database or disk is full", folder: "/data", file: "/data/vuri-store.db" };

/** A host that answers each write with the next of `answers` (saved when they run out), and records them. */
function host(answers: (WriteAnswer | Error)[] = []) {
  const batches: WriteBatch[] = [];
  const send = async (batch: WriteBatch) => {
    batches.push(batch);
    const answer = answers.shift() ?? { saved: true };
    if (answer instanceof Error) throw answer;
    return answer;
  };
  return { batches, send };
}

describe("the host's store in the page", () => {
  it("reads from memory and sends the changes of one task as one write, threads one row each", async () => {
    const h = host();
    const store = new HostStore({ "vuri:settings": '{"b":1,"a":2}' }, h.send);
    expect(loadStored("settings", null, store)).toEqual({ b: 1, a: 2 });
    const thread = { id: "t1", title: "x", updatedAt: 1, messages: [{ id: "m", role: "user", text: "hi", images: ["blob:1"], blobId: "b" }] };
    saveStored("threads", [thread], store);
    saveStored("memory", ["fact"], store);
    expect(store.getItem("vuri:threads")).toBe(JSON.stringify([thread]));
    await store.whenWritten();
    expect(h.batches).toHaveLength(1);
    expect(h.batches[0].set["vuri:memory"]).toBe('["fact"]');
    expect(h.batches[0].set[`${THREAD_ROW_PREFIX}t1`]).toBe(JSON.stringify(thread));
    // The same list again writes nothing.
    saveStored("threads", [thread], store);
    await store.whenWritten();
    expect(h.batches).toHaveLength(1);
  });

  it("says a failed write, keeps its values, and clears the fault once a write gets through", async () => {
    const h = host([{ saved: false, fault: FULL }, new Error("the page went away")]);
    const store = new HostStore({}, h.send);
    const seen: (StoreFault | null)[] = [];
    store.subscribeFault((fault) => seen.push(fault));
    store.setItem("vuri:a", "1");
    await store.whenWritten();
    expect(seen).toEqual([FULL]);
    expect(store.getItem("vuri:a")).toBe("1");
    // A write the host never received goes again with the next change.
    store.setItem("vuri:b", "2");
    await store.whenWritten();
    expect(seen.at(-1)?.cause).toBe("io");
    store.setItem("vuri:c", "3");
    await store.whenWritten();
    expect(h.batches.at(-1)?.set).toEqual({ "vuri:b": "2", "vuri:c": "3" });
    expect(seen.at(-1)).toBeNull();
    expect(store.currentFault()).toBeNull();
  });

  it("gathers the changes made while a write is on its way into the next one, except once the page is closing", async () => {
    const batches: WriteBatch[] = [];
    const answers: (() => void)[] = [];
    const store = new HostStore({}, (batch) => {
      batches.push(batch);
      return new Promise<WriteAnswer>((resolve) => answers.push(() => resolve({ saved: true })));
    });
    store.setItem("vuri:a", "1");
    await Promise.resolve();
    for (const text of ["2", "3", "4"]) {
      store.setItem("vuri:a", text);
      await Promise.resolve();
    }
    expect(batches.map((b) => b.set)).toEqual([{ "vuri:a": "1" }]);
    answers.shift()!();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(batches.map((b) => b.set)).toEqual([{ "vuri:a": "1" }, { "vuri:a": "4" }]);
    // Closing: nothing waits behind the answer still on its way.
    dispatchEvent(new Event("beforeunload"));
    store.setItem("vuri:a", "5");
    await Promise.resolve();
    expect(batches.map((b) => b.set)).toEqual([{ "vuri:a": "1" }, { "vuri:a": "4" }, { "vuri:a": "5" }]);
    for (const answer of answers.splice(0)) answer();
    await store.whenWritten();
  });

  it("keeps an unreadable value aside before the fallback can be written over it", async () => {
    const h = host();
    const store = new HostStore({ "vuri:projects": "[{oops" }, h.send);
    expect(loadStored("projects", [], store)).toEqual([]);
    saveStored("projects", [], store);
    await store.whenWritten();
    const aside = Object.entries(h.batches[0].set).find(([key]) => key.startsWith("vuri:projects:unreadable:"));
    expect(aside?.[1]).toBe("[{oops");
    expect(h.batches[0].set["vuri:projects"]).toBe("[]");
  });
});
