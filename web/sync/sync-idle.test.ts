import { describe, expect, it, vi } from "vitest";
import * as crypto from "./crypto";
import type { SqlBinding } from "./sql-binding";
import { mirrorTexts } from "./sync-mirror";
import { assembleSnapshot, indexSnapshot, sameAsIndex, sameAsSnapshot, stateExtras, type SyncState, type TableValues } from "./sync-snapshot";
import { SYNC_TABLES } from "./sync-store";
import { msg, thread, trustEachOther } from "./testing/sync-test-device";
import { standInAccounts } from "./testing/sync-test-cloud";

vi.mock("./crypto", async (original) => {
  const real = await original<typeof import("./crypto")>();
  return { ...real, decryptRecord: vi.fn(real.decryptRecord) };
});
const opens = () => vi.mocked(crypto.decryptRecord).mock.calls.length;

const accounts = standInAccounts();
const rowTable = new RegExp(`\\bFROM (${SYNC_TABLES.join("|")})\\b`);

/** Counts the rows of the synchronised tables that the store reads back. */
function countingRows() {
  const counter = { rows: 0 };
  const wrap = (binding: SqlBinding): SqlBinding => ({
    execute: (query, values) => binding.execute(query, values),
    async select<T>(query: string, values?: Parameters<SqlBinding["select"]>[1]) {
      const rows = await binding.select<T>(query, values);
      if (rowTable.test(query)) counter.rows += rows.length;
      return rows;
    },
  });
  return { counter, wrap };
}

describe("a pass with nothing new", () => {
  it("reads no stored row and opens no payload, and a change after it still merges", async () => {
    const acc = await accounts.open();
    try {
      const a = await acc.start();
      const { counter, wrap } = countingRows();
      const b = await acc.start({ wrapSql: wrap });
      await trustEachOther(a, b);
      a.state.threads = [thread("t1", "one", 1, [msg("m1", "hi", 1), msg("m2", "there", 2)])];
      a.state.memory = [{ id: "mem1", text: "tea", enabled: true }];
      await a.pass();
      await b.pass();
      await b.pass();
      expect(b.state.threads.map((t) => t.messages.length)).toEqual([2]);

      for (let idle = 0; idle < 3; idle++) {
        const [rows, opened] = [counter.rows, opens()];
        expect(await b.pass()).toBeNull();
        expect({ rows: counter.rows - rows, opened: opens() - opened }).toEqual({ rows: 0, opened: 0 });
      }

      // A local edit on B is sealed and stored, yet the pass after it still opens nothing already known.
      b.state = { ...b.state, memory: [...b.state.memory, { id: "mem2", text: "coffee", enabled: true }] };
      const before = opens();
      expect(await b.pass()).toBeNull();
      expect(opens() - before).toBe(0);

      a.state.threads = [thread("t1", "one, renamed", 3, a.state.threads[0].messages)];
      await a.pass();
      const opened = opens();
      await b.pass();
      expect(opens() - opened).toBe(1);
      expect(b.state.threads[0].title).toBe("one, renamed");
      expect(b.state.memory.map((m) => m.id)).toEqual(["mem1", "mem2"]);
      expect(await b.pass()).toBeNull();
    } finally {
      acc.close();
    }
  });
});

describe("comparing with the index of the live rows", () => {
  const t = (id: string, messages = [msg(`${id}m`, "x", 1)]) => ({ ...thread(id, id, 1, messages) });
  const threadValue = (id: string) => ({ id, title: id, updatedAt: 1 });
  const messageValue = (id: string, threadId: string, more: object = {}) => ({ id, role: "user", text: "x", createdAt: 1, ...more, threadId });
  const artifact = { id: "a1", title: "A", kind: "markdown", versions: [{ version: 1, content: "x", createdAt: 1 }], createdAt: 1, updatedAt: 1 };
  const empty = (): TableValues => ({ threads: [], messages: [], memories: [], projects: [], projectFiles: [], artifacts: [] });
  const tables = (more: Partial<TableValues>): TableValues => ({ ...empty(), ...more });

  it.each([
    { name: "same rows", state: { threads: [t("t")], memory: [] }, live: tables({ threads: [threadValue("t")], messages: [messageValue("tm", "t")] }) },
    { name: "a message whose thread is gone", state: { threads: [t("t", [])], memory: [] }, live: tables({ threads: [threadValue("t")], messages: [messageValue("x", "gone")] }) },
    { name: "a live message the state lacks", state: { threads: [t("t", [])], memory: [] }, live: tables({ threads: [threadValue("t")], messages: [messageValue("x", "t")] }) },
    { name: "a message stored with a blob id", state: { threads: [t("t")], memory: [] }, live: tables({ threads: [threadValue("t")], messages: [messageValue("tm", "t", { images: ["b"] })] }) },
    { name: "reordered members", state: { threads: [t("t")], memory: [] }, live: tables({ threads: [{ title: "t", id: "t", updatedAt: 1 }], messages: [messageValue("tm", "t")] }) },
    { name: "projects not compared without them", state: { threads: [], memory: [] }, live: tables({ projects: [{ id: "p" }] }) },
    { name: "projects compared with them", state: { threads: [], memory: [], projects: [] }, live: tables({ projects: [{ id: "p" }] }) },
    { name: "artifacts only with the field", state: { threads: [], memory: [], projects: [] }, live: tables({ artifacts: [artifact] }) },
    { name: "artifacts with the field", state: { threads: [], memory: [], projects: [], artifacts: [artifact] }, live: tables({ artifacts: [artifact] }) },
    { name: "an invalid artifact", state: { threads: [], memory: [], projects: [], artifacts: [] }, live: tables({ artifacts: [{ id: "bad" }] }) },
    { name: "a changed fact", state: { threads: [], memory: [{ id: "m", text: "a", enabled: true }] }, live: tables({ memories: [{ id: "m", text: "b", enabled: true }] }) },
  ] as { name: string; state: SyncState; live: TableValues }[])("answers as the assembled snapshot does: $name", ({ state, live }) => {
    const index = indexSnapshot(live);
    expect(index.exact).toBe(true);
    const mine = mirrorTexts(state.threads, state.memory, stateExtras(state));
    expect(sameAsIndex(state, mine, index)).toBe(sameAsSnapshot(state, assembleSnapshot(live)));
  });

  it("leaves colliding ids and values that are not records to the assembled snapshot", () => {
    expect(indexSnapshot(tables({ threads: [threadValue("t"), threadValue("t")] })).exact).toBe(false);
    expect(indexSnapshot(tables({ memories: [5] })).exact).toBe(false);
  });
});
