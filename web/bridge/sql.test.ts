// The SQL plugin through morvo-dispatch (the host's dispatcher without a window) and the page's binding.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { invoke } from "./host";
import { Database } from "./sql";
import { installDispatchBridge, type DispatchBridge } from "./testing/dispatch-bridge";
import { callsOf, expectAnswers, runSqlCalls, SQL_AFTER_RESTART, SQL_SESSION } from "./testing/sql-scenario";

describe("SQL plugin through morvo-dispatch", () => {
  let bridge: DispatchBridge;
  let data: string;
  const scope = globalThis as { window?: unknown };
  const start = () => (bridge = installDispatchBridge(scope, { env: { XDG_DATA_HOME: data } }));

  beforeAll(() => {
    data = mkdtempSync(join(tmpdir(), "morvo-sql-"));
    start();
  });
  afterAll(async () => {
    expect(await bridge.close()).toBe(0);
    delete scope.window;
    rmSync(data, { recursive: true, force: true });
  });

  it("runs the sync store's statements, refuses what it cannot run as written, and keeps rows across a restart", async () => {
    expectAnswers(SQL_SESSION, await runSqlCalls(invoke, callsOf(SQL_SESSION)));
    expect(await bridge.close()).toBe(0);
    start();
    expectAnswers(SQL_AFTER_RESTART, await runSqlCalls(invoke, callsOf(SQL_AFTER_RESTART)));
  });

  it("answers 200 calls in flight in the order they were made", async () => {
    const db = await Database.load("sqlite:order.db");
    await db.execute("CREATE TABLE IF NOT EXISTS n (v INTEGER NOT NULL)");
    const settled: number[] = [];
    const calls = Array.from({ length: 200 }, (_, i) =>
      (i % 2 ? db.execute("INSERT INTO n (v) VALUES ($1)", [i]) : db.select<{ c: number }[]>("SELECT count(*) AS c FROM n")).then((value) => {
        settled.push(i);
        return value;
      }),
    );
    const answers = await Promise.all(calls);
    expect(settled).toEqual(Array.from({ length: 200 }, (_, i) => i));
    // Every count sees exactly the inserts made before it.
    answers.forEach((answer, i) => {
      if (i % 2 === 0) expect(answer).toEqual([{ c: i / 2 }]);
    });
  });

  it("binds a database's calls through Database and rejects with the host's text", async () => {
    const db = await Database.load("sqlite:binding.db");
    expect(db.path).toBe("sqlite:binding.db");
    await db.execute("CREATE TABLE IF NOT EXISTS kv (k TEXT PRIMARY KEY, v)");
    expect(await db.execute("INSERT INTO kv (k, v) VALUES ($1, $2)", ["a", 1])).toEqual({ rowsAffected: 1, lastInsertId: 1 });
    expect(await db.select("SELECT k, v FROM kv")).toEqual([{ k: "a", v: 1 }]);
    await expect(db.execute("INSERT INTO kv (k, v) VALUES ($1, $2)", ["a", 2])).rejects.toBe("UNIQUE constraint failed: kv.k");
    await expect(Database.load("sqlite:../escape.db")).rejects.toBe("database name must be sqlite: followed by a file name");
    expect(await db.close()).toBe(true);
    await expect(db.select("SELECT 1")).rejects.toBe("database sqlite:binding.db is not loaded");
  });
});
