import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { installDispatchBridge, type DispatchBridge } from "@/bridge/testing/dispatch-bridge";
import { nodeSqlBinding } from "./testing/node-sql-binding";
import { pluginBinding, type SqlBinding } from "./sql-binding";
import { tempDatabase } from "./testing/sync-test-device";
import { SYNC_SCHEMA, SYNC_TABLES, SyncStore, type SyncRow } from "./sync-store";

interface Opened {
  store: SyncStore;
  sql: SqlBinding;
  close(): void;
}

const row = (id: string, rev: number, extra: Partial<SyncRow> = {}): SyncRow => ({ id, data: `{"d":${rev}}`, rev, origin: "devA", deleted: false, updatedAt: rev * 10, ...extra });

const CASES = [
    {
      name: "the schema runs twice and makes the nine tables in order",
      run: async ({ store, sql }: Opened) => {
        await store.init();
        const names = (await sql.select<{ name: string }>("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY rowid")).map((r) => r.name);
        expect(names).toEqual([...SYNC_TABLES.slice(0, 2), "messages_thread_idx", ...SYNC_TABLES.slice(2), "outgoing_ops", "sync_meta"]);
        expect(SYNC_SCHEMA).toHaveLength(9);
      },
    },
    {
      name: "putRow inserts, then updates in place; getRow reads it back converted",
      run: async ({ store }: Opened) => {
        await store.putRow("threads", row("t1", 1));
        await store.putRow("threads", row("t1", 2, { deleted: true, origin: "devB" }));
        expect(await store.getRow("threads", "t1")).toEqual(row("t1", 2, { deleted: true, origin: "devB" }));
        expect(await store.getRow("threads", "none")).toBeNull();
      },
    },
    {
      name: "messages keep the threadId column empty",
      run: async ({ store, sql }: Opened) => {
        await store.putRow("messages", row("m1", 1));
        await store.putRow("messages", row("m1", 2));
        expect(await sql.select("SELECT threadId FROM messages")).toEqual([{ threadId: "" }]);
        expect(await sql.select("SELECT rowId FROM messages_thread_idx")).toEqual([]);
      },
    },
    {
      name: "listRows answers every row, deleted ones included, by updatedAt",
      run: async ({ store }: Opened) => {
        await store.putRow("memories", row("b", 3));
        await store.putRow("memories", row("a", 1, { deleted: true }));
        await store.putRow("memories", row("c", 2));
        expect((await store.listRows("memories")).map((r) => [r.id, r.deleted])).toEqual([["a", true], ["c", false], ["b", false]]);
      },
    },
    {
      name: "listOutOps is in text order of ids, so rev 10 comes before rev 9; clearOutOps deletes by id",
      run: async ({ store }: Opened) => {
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
      run: async ({ store, sql }: Opened) => {
        expect(await store.getCursor()).toBe(0);
        await store.setCursor(42);
        await store.setCursor(43);
        expect(await store.getCursor()).toBe(43);
        expect(await sql.select("SELECT value FROM sync_meta WHERE key = 'cursor'")).toEqual([{ value: "43" }]);
      },
    },
    {
      name: "a queued op that isn't JSON fails listOutOps",
      run: async ({ store, sql }: Opened) => {
        await sql.execute("INSERT INTO outgoing_ops (id, op) VALUES ('x', 'not json')");
        await expect(store.listOutOps()).rejects.toThrow(SyntaxError);
      },
    },
    {
      name: "a table outside the six is refused before any statement",
      run: async ({ store }: Opened) => {
        await expect(store.listRows("sync_meta; DROP TABLE threads")).rejects.toThrow(/unknown sync table/);
        await expect(store.putRow("outgoing_ops", row("x", 1))).rejects.toThrow(/unknown sync table/);
      },
    },
    {
      name: "maxRev and isEmpty count deleted rows of every table",
      run: async ({ store }: Opened) => {
        expect([await store.maxRev(), await store.isEmpty()]).toEqual([0, true]);
        await store.putRow("artifacts", row("a", 7, { deleted: true }));
        await store.putRow("threads", row("t", 3));
        expect([await store.maxRev(), await store.isEmpty()]).toEqual([7, false]);
      },
    },
    {
      name: "a failing transaction rolls back every statement it ran",
      run: async ({ store }: Opened) => {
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
];

async function runCases(open: () => Promise<Opened>, run: (typeof CASES)[number]["run"]) {
  const opened = await open();
  try {
    await run(opened);
  } finally {
    opened.close();
  }
}

describe("SyncStore on better-sqlite3 (a file database)", () => {
  it.each(CASES)("$name", async ({ run }) =>
    runCases(async () => {
      const binding = nodeSqlBinding(tempDatabase());
      const store = new SyncStore("sqlite:vuri-sync.db", async () => binding);
      await store.init();
      return { store, sql: binding, close: () => binding.close() };
    }, run),
  );
});

describe("SyncStore through the host's SQL plugin (morvo-dispatch)", () => {
  let bridge: DispatchBridge;
  let data: string;
  let count = 0;
  const scope = globalThis as { window?: unknown };
  beforeAll(() => {
    data = mkdtempSync(join(tmpdir(), "vuri-sync-plugin-"));
    bridge = installDispatchBridge(scope, { env: { XDG_DATA_HOME: data } });
  });
  afterAll(async () => {
    expect(await bridge.close()).toBe(0);
    delete scope.window;
    rmSync(data, { recursive: true, force: true });
  });

  it.each(CASES)("$name", async ({ run }) =>
    runCases(async () => {
      count += 1;
      const database = `sqlite:vuri-sync-${count}.db`;
      const sql = await pluginBinding(database);
      const store = new SyncStore(database, pluginBinding);
      await store.init();
      return { store, sql, close: () => {} };
    }, run),
  );
});
