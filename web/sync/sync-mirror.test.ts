import { describe, expect, it } from "vitest";
import type { Artifact } from "@/documents/artifacts";
import type { Message, Thread } from "@/records/controller-types";
import { isProtectedMirrorKey, mirrorRows, SyncMirror, type MirrorExtras } from "./sync-mirror";
import { assembleSnapshot, keepLocalImageFields, sameAsSnapshot, type SyncState, type TableValues } from "./sync-snapshot";

const msg = (id: string, createdAt: number, more: Partial<Message> = {}): Message => ({ id, role: "user", text: id, createdAt, ...more });
const thread = (id: string, updatedAt: number, messages: Message[] = []): Thread => ({ id, title: id, updatedAt, messages });
const artifact = (id: string, updatedAt: number): Artifact => ({ id, title: id, kind: "markdown", versions: [{ version: 1, content: "x", createdAt: 1 }], createdAt: 1, updatedAt });

function recordingEngine() {
  const calls: string[] = [];
  return {
    calls,
    engine: {
      put: async (table: string, id: string, value: unknown) => void calls.push(`put ${table}:${id} ${JSON.stringify(value)}`),
      remove: async (table: string, id: string) => void calls.push(`del ${table}:${id}`),
    },
  };
}

describe("mirror rows", () => {
  it("cuts a thread of three messages into four rows; each message names its thread, last", () => {
    const rows = mirrorRows([thread("t1", 5, [msg("m1", 1), msg("m2", 2), msg("m3", 3)])], []);
    expect([...rows.keys()]).toEqual(["threads:t1", "messages:m1", "messages:m2", "messages:m3"]);
    expect(rows.get("threads:t1")?.value).toEqual({ id: "t1", title: "t1", updatedAt: 5 });
    expect(Object.keys(rows.get("messages:m2")?.value as object).at(-1)).toBe("threadId");
    expect((rows.get("messages:m2")?.value as { threadId: string }).threadId).toBe("t1");
  });

  it("leaves image blob ids on this device but lets imageData travel", () => {
    const m = msg("m1", 1, { images: ["blob1"], imageData: ["jpeg"], attachments: [{ id: "a", kind: "image", name: "p", mediaType: "image/png", bytes: 3, blobId: "blob2" }] });
    expect(mirrorRows([thread("t", 1, [m])], []).get("messages:m1")?.value).toEqual({
      id: "m1", role: "user", text: "m1", createdAt: 1, imageData: ["jpeg"], attachments: [{ id: "a", kind: "image", name: "p", mediaType: "image/png", bytes: 3 }], threadId: "t",
    });
  });

  it.each([
    { key: "projects:p", extras: undefined, protectedKey: true },
    { key: "projectFiles:f", extras: undefined, protectedKey: true },
    { key: "artifacts:a", extras: undefined, protectedKey: true },
    { key: "artifacts:a", extras: { projects: [], projectFiles: [] }, protectedKey: true },
    { key: "artifacts:a", extras: { projects: [], projectFiles: [], artifacts: [] }, protectedKey: false },
    { key: "projects:p", extras: { projects: [], projectFiles: [] }, protectedKey: false },
    { key: "threads:t", extras: undefined, protectedKey: false },
  ])("isProtectedMirrorKey($key) with extras $extras is $protectedKey", ({ key, extras, protectedKey }) => {
    expect(isProtectedMirrorKey(key, extras as MirrorExtras | undefined)).toBe(protectedKey);
  });
});

describe("mirror writes", () => {
  const base = [thread("t1", 5, [msg("m1", 1, { images: ["b1"] }), msg("m2", 2)])];
  it.each([
    { name: "a new row is written once", before: [] as Thread[], after: base, removals: true, expected: ["put threads:t1", "put messages:m1", "put messages:m2"] },
    { name: "changing only images writes nothing", before: base, after: [thread("t1", 5, [msg("m1", 1, { images: ["b9"] }), msg("m2", 2)])], removals: true, expected: [] },
    { name: "reordered members count as changed", before: base, after: [{ title: "t1", id: "t1", updatedAt: 5, messages: base[0].messages }], removals: true, expected: ["put threads:t1"] },
    { name: "before reconciliation a removed thread writes no delete", before: base, after: [], removals: false, expected: [] },
    { name: "after it, the thread and each of its messages get one", before: base, after: [], removals: true, expected: ["del threads:t1", "del messages:m1", "del messages:m2"] },
  ])("$name", async ({ before, after, removals, expected }) => {
    const { calls, engine } = recordingEngine();
    const mirror = new SyncMirror(engine);
    mirror.seed(before, []);
    const count = await mirror.write(after, [], undefined, { removals });
    expect(calls.map((c) => c.split(" ").slice(0, 2).join(" "))).toEqual(expected);
    expect(count).toBe(expected.length);
    expect(await mirror.write(after, [], undefined, { removals })).toBe(removals ? 0 : count);
  });

  it("keeps projects and artifacts it wasn't given, and rows it is told are held", async () => {
    const { calls, engine } = recordingEngine();
    const held = new Set(["threads:t1"]);
    const mirror = new SyncMirror(engine, () => held);
    mirror.seed([thread("t1", 1)], [], { projects: [], projectFiles: [], artifacts: [artifact("a", 1)] });
    await mirror.write([thread("t1", 2)], [], undefined, { removals: true });
    await mirror.write([], [], undefined, { removals: true });
    expect(calls).toEqual([]);
  });

  it("records a row as seen only once the engine stored it", async () => {
    const mirror = new SyncMirror({ put: async () => Promise.reject(new Error("disk full")), remove: async () => undefined });
    await expect(mirror.write([thread("t1", 1)], [], undefined, { removals: true })).rejects.toThrow("disk full");
    expect(mirror.seen.size).toBe(0);
  });
});

const tables = (over: Partial<TableValues>): TableValues => ({ threads: [], messages: [], memories: [], projects: [], projectFiles: [], artifacts: [], ...over });

describe("snapshot", () => {
  it("groups messages under their threads by createdAt, keeping row order for ties, and drops orphans", () => {
    const snapshot = assembleSnapshot(
      tables({
        threads: [{ id: "old", title: "o", updatedAt: 1 }, { id: "new", title: "n", updatedAt: 9 }],
        messages: [
          { ...msg("b", 2), threadId: "old" },
          { ...msg("a1", 1), threadId: "old" },
          { ...msg("a2", 1), threadId: "old" },
          { ...msg("orphan", 1), threadId: "gone" },
        ],
      }),
    );
    expect(snapshot.threads.map((t) => [t.id, t.messages.map((m) => m.id)])).toEqual([["new", []], ["old", ["a1", "a2", "b"]]]);
    expect(snapshot.threads[1].messages[0]).not.toHaveProperty("threadId");
  });

  it.each([
    { name: "projects newest first", input: tables({ projects: [{ id: "p1", updatedAt: 1 }, { id: "p2", updatedAt: 2 }] }), pick: "projects", ids: ["p2", "p1"] },
    { name: "project files oldest first", input: tables({ projectFiles: [{ id: "f2", createdAt: 2 }, { id: "f1", createdAt: 1 }] }), pick: "projectFiles", ids: ["f1", "f2"] },
    { name: "memory in row order", input: tables({ memories: [{ id: "z" }, { id: "a" }] }), pick: "memory", ids: ["z", "a"] },
    { name: "only valid artifacts, newest first", input: tables({ artifacts: [artifact("a1", 1), { id: "bad", title: "x", kind: "pdf" }, artifact("a2", 2)] }), pick: "artifacts", ids: ["a2", "a1"] },
  ] as const)("$name", ({ input, pick, ids }) => {
    expect((assembleSnapshot(input)[pick] as { id: string }[]).map((v) => v.id)).toEqual(ids);
  });

  const state: SyncState = { threads: [thread("t", 1, [msg("m", 1)])], memory: [], projects: [], projectFiles: [] };
  const same = assembleSnapshot(tables({ threads: [{ id: "t", title: "t", updatedAt: 1 }], messages: [{ ...msg("m", 1), threadId: "t" }], artifacts: [artifact("a", 1)] }));
  it.each([
    { name: "the same rows (artifacts not asked for)", state, snapshot: same, equal: true },
    { name: "artifacts asked for and missing from the state", state: { ...state, artifacts: [] }, snapshot: same, equal: false },
    { name: "a message more in the state", state: { ...state, threads: [thread("t", 1, [msg("m", 1), msg("m2", 2)])] }, snapshot: same, equal: false },
    { name: "a value changed", state: { ...state, threads: [thread("t", 2, [msg("m", 1)])] }, snapshot: same, equal: false },
  ])("sameAsSnapshot: $name → $equal", ({ state, snapshot, equal }) => {
    expect(sameAsSnapshot(state, snapshot)).toBe(equal);
  });

  it("puts this device's image fields back from the local twins", () => {
    const local = [thread("t", 1, [msg("m", 1, { images: ["b1"], attachments: [{ id: "a", kind: "image", name: "n", mediaType: "image/png", bytes: 1, blobId: "blob" }] })])];
    const synced = [thread("t", 2, [msg("m", 1, { attachments: [{ id: "a", kind: "image", name: "n", mediaType: "image/png", bytes: 1 }, { id: "b", kind: "text", name: "t", mediaType: "text/plain", bytes: 1 }] }), msg("new", 2)])];
    const [merged] = keepLocalImageFields(synced, local);
    expect(merged.messages[0].images).toEqual(["b1"]);
    expect(merged.messages[0].attachments?.map((a) => a.blobId)).toEqual(["blob", undefined]);
    expect(merged.messages[1]).toEqual(msg("new", 2));
  });
});
