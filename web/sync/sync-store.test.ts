import { describe, expect, it } from "vitest";
import { nodeSqlBinding } from "./node-sql-binding";
import { tempDatabase } from "./sync-test-device";
import { SYNC_SCHEMA, SYNC_TABLES, SyncStore, type SyncRow } from "./sync-store";

async function openStore() {
  const binding = nodeSqlBinding(tempDatabase());
  const store = new SyncStore("sqlite:vuri-sync.db", async () => binding);
  await store.init();
  return { binding, store };
}

const row = (id: string, rev: number, extra: Partial<SyncRow> = {}): SyncRow => ({ id, data: `{"d":${rev}}`, rev, origin: "devA", deleted: false, updatedAt: rev * 10, ...extra });

describe("SyncStore on a file database", () => {
  it.each([
    {
      name: "the schema runs twice and makes the nine tables in order",
      run: async ({ store, binding }: Awaited<ReturnType<typeof openStore>>) => {
        await store.init();
        const names = binding.db.prepare("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY rowid").all().map((r) => (r as { name: string }).name);
        expect(names).toEqual([...SYNC_TABLES.slice(0, 2), "messages_thread_idx", ...SYNC_TABLES.slice(2), "outgoing_ops", "sync_meta"]);
        expect(SYNC_SCHEMA.split(";").filter((s) => s.trim())).toHaveLength(9);
      },
    },
    {
      name: "putRow inserts, then updates in place; getRow reads it back converted",
      run: async ({ store }: Awaited<ReturnType<typeof openStore>>) => {
        await store.putRow("threads", row("t1", 1));
        await store.putRow("threads", row("t1", 2, { deleted: true, origin: "devB" }));
        expect(await store.getRow("threads", "t1")).toEqual(row("t1", 2, { deleted: true, origin: "devB" }));
        expect(await store.getRow("threads", "none")).toBeNull();
      },
    },
    {
      name: "messages keep the threadId column empty",
      run: async ({ store, binding }: Awaited<ReturnType<typeof openStore>>) => {
        await store.putRow("messages", row("m1", 1));
        await store.putRow("messages", row("m1", 2));
        expect(binding.db.prepare("SELECT threadId FROM messages").all()).toEqual([{ threadId: "" }]);
        expect(binding.db.prepare("SELECT * FROM messages_thread_idx").all()).toEqual([]);
      },
    },
    {
      name: "listRows answers every row, deleted ones included, by updatedAt",
      run: async ({ store }: Awaited<ReturnType<typeof openStore>>) => {
        await store.putRow("memories", row("b", 3));
        await store.putRow("memories", row("a", 1, { deleted: true }));
        await store.putRow("memories", row("c", 2));
        expect((await store.listRows("memories")).map((r) => [r.id, r.deleted])).toEqual([["a", true], ["c", false], ["b", false]]);
      },
    },
    {
      name: "listOutOps is in text order of ids, so rev 10 comes before rev 9; clearOutOps deletes by id",
      run: async ({ store }: Awaited<ReturnType<typeof openStore>>) => {
        await store.enqueueOp({ id: "d:threads:t:9", rev: 9 });
        await store.enqueueOp({ id: "d:threads:t:10", rev: 10 });
        await store.enqueueOp({ id: "d:threads:t:10", rev: 10, again: true });
        expect(await store.listOutOps()).toEqual([{ id: "d:threads:t:10", rev: 10, again: true }, { id: "d:threads:t:9", rev: 9 }]);
        await store.clearOutOps([]);
        await store.clearOutOps(["d:threads:t:10"]);
        expect(await store.listOutOps()).toEqual([{ id: "d:threads:t:9", rev: 9 }]);
      },
    },
    {
      name: "a missing cursor reads 0; a set one reads back as a number",
      run: async ({ store, binding }: Awaited<ReturnType<typeof openStore>>) => {
        expect(await store.getCursor()).toBe(0);
        await store.setCursor(42);
        await store.setCursor(43);
        expect(await store.getCursor()).toBe(43);
        expect(binding.db.prepare("SELECT value FROM sync_meta WHERE key = 'cursor'").get()).toEqual({ value: "43" });
      },
    },
    {
      name: "a queued op that isn't JSON fails listOutOps",
      run: async ({ store, binding }: Awaited<ReturnType<typeof openStore>>) => {
        binding.db.prepare("INSERT INTO outgoing_ops (id, op) VALUES ('x', 'not json')").run();
        await expect(store.listOutOps()).rejects.toThrow(SyntaxError);
      },
    },
    {
      name: "a table outside the six is refused before any statement",
      run: async ({ store }: Awaited<ReturnType<typeof openStore>>) => {
        await expect(store.listRows("sync_meta; DROP TABLE threads")).rejects.toThrow(/unknown sync table/);
        await expect(store.putRow("outgoing_ops", row("x", 1))).rejects.toThrow(/unknown sync table/);
      },
    },
    {
      name: "maxRev and isEmpty count deleted rows of every table",
      run: async ({ store }: Awaited<ReturnType<typeof openStore>>) => {
        expect([await store.maxRev(), await store.isEmpty()]).toEqual([0, true]);
        await store.putRow("artifacts", row("a", 7, { deleted: true }));
        await store.putRow("threads", row("t", 3));
        expect([await store.maxRev(), await store.isEmpty()]).toEqual([7, false]);
      },
    },
    {
      name: "a failing transaction rolls back every statement it ran",
      run: async ({ store }: Awaited<ReturnType<typeof openStore>>) => {
        await expect(
          store.transaction(async () => {
            await store.putRow("threads", row("t", 1));
            await store.enqueueOp({ id: "op" });
            throw new Error("killed");
          }),
        ).rejects.toThrow("killed");
        expect([await store.getRow("threads", "t"), await store.listOutOps()]).toEqual([null, []]);
        await store.transaction(() => store.putRow("threads", row("t", 2)));
        expect((await store.getRow("threads", "t"))?.rev).toBe(2);
      },
    },
  ])("$name", async ({ run }) => {
    const opened = await openStore();
    try {
      await run(opened);
    } finally {
      opened.binding.close();
    }
  });
});
