// The sync store's statements, word for word, as one scripted session of SQL plugin calls with the answer
// each must get. The same script runs through the real window and through morvo-dispatch, so both ways
// to the plugin are held to one set of answers.
import { expect } from "vitest";
import { SYNC_DATABASE, SYNC_SCHEMA, SYNC_STATEMENTS } from "@/sync/sync-store";

// The store's own statements: the scenario holds the plugin to what the store really sends.
const SYNC_DB = SYNC_DATABASE;
const { getRow, putRow, enqueueOp: ENQUEUE_OP, listOutOps: LIST_OUT_OPS, clearOutOp: CLEAR_OUT_OP, getCursor: GET_CURSOR, setCursor: SET_CURSOR } =
  SYNC_STATEMENTS;

export const HOSTILE = "x'); DROP TABLE threads;--";
const NAME_REFUSAL = "database name must be sqlite: followed by a file name";

export interface SqlCall {
  what: string;
  cmd: string;
  args: Record<string, unknown>;
}
export interface SqlStep extends SqlCall {
  /** The value the call resolves with, or the text it rejects with. */
  answer: { value: unknown } | { error: string };
}
export type SqlOutcome = { value: unknown } | { error: string };

const execute = (query: string, values: unknown[] = []) => ({ db: SYNC_DB, query, values });
const changed = (rowsAffected: number) => ({ value: expect.objectContaining({ rowsAffected }) });
const row = (id: string, data: string, rev: number, origin: string, deleted: number, updatedAt: number) => ({ id, data, rev, origin, deleted, updatedAt });
const opText = (id: string, rev: number) => JSON.stringify({ id, table: "threads", rowId: "t1", rev });

export const SQL_SESSION: SqlStep[] = [
  { what: "load", cmd: "plugin:sql|load", args: { db: SYNC_DB }, answer: { value: SYNC_DB } },
  { what: "load again", cmd: "plugin:sql|load", args: { db: SYNC_DB }, answer: { value: SYNC_DB } },
  ...[1, 2].flatMap((round) =>
    SYNC_SCHEMA.map((query, i) => ({ what: `schema ${i + 1}, round ${round}`, cmd: "plugin:sql|execute", args: execute(query), answer: changed(0) })),
  ),
  { what: "putRow threads inserts", cmd: "plugin:sql|execute", args: execute(putRow("threads"), ["t1", "{}", 1, "devA", 0, 1000]), answer: changed(1) },
  { what: "putRow threads updates", cmd: "plugin:sql|execute", args: execute(putRow("threads"), ["t1", '{"devA":"x"}', 2, "devB", 1, 2000]), answer: changed(1) },
  { what: "getRow threads", cmd: "plugin:sql|select", args: execute(getRow("threads"), ["t1"]), answer: { value: [row("t1", '{"devA":"x"}', 2, "devB", 1, 2000)] } },
  { what: "getRow of a missing row", cmd: "plugin:sql|select", args: execute(getRow("threads"), ["none"]), answer: { value: [] } },
  { what: "putRow messages inserts", cmd: "plugin:sql|execute", args: execute(putRow("messages"), ["m1", "{}", 1, "devA", 0, 1500]), answer: changed(1) },
  { what: "putRow messages updates", cmd: "plugin:sql|execute", args: execute(putRow("messages"), ["m1", '{"a":1}', 3, "devA", 0, 2500]), answer: changed(1) },
  {
    what: "messages keep an empty threadId",
    cmd: "plugin:sql|select",
    args: execute("SELECT id, threadId, data, rev FROM messages"),
    answer: { value: [{ id: "m1", threadId: "", data: '{"a":1}', rev: 3 }] },
  },
  { what: "getCursor before any", cmd: "plugin:sql|select", args: execute(GET_CURSOR), answer: { value: [] } },
  { what: "setCursor", cmd: "plugin:sql|execute", args: execute(SET_CURSOR, ["41"]), answer: changed(1) },
  { what: "setCursor again", cmd: "plugin:sql|execute", args: execute(SET_CURSOR, ["42"]), answer: changed(1) },
  { what: "getCursor", cmd: "plugin:sql|select", args: execute(GET_CURSOR), answer: { value: [{ value: "42" }] } },
  { what: "enqueueOp rev 9", cmd: "plugin:sql|execute", args: execute(ENQUEUE_OP, ["threads:t1:9", opText("threads:t1:9", 9)]), answer: changed(1) },
  { what: "enqueueOp rev 10", cmd: "plugin:sql|execute", args: execute(ENQUEUE_OP, ["threads:t1:10", opText("threads:t1:10", 10)]), answer: changed(1) },
  {
    what: "listOutOps in text order",
    cmd: "plugin:sql|select",
    args: execute(LIST_OUT_OPS),
    answer: { value: [{ op: opText("threads:t1:10", 10) }, { op: opText("threads:t1:9", 9) }] },
  },
  { what: "clearOutOps first", cmd: "plugin:sql|execute", args: execute(CLEAR_OUT_OP, ["threads:t1:10"]), answer: changed(1) },
  { what: "clearOutOps second", cmd: "plugin:sql|execute", args: execute(CLEAR_OUT_OP, ["threads:t1:9"]), answer: changed(1) },
  { what: "listOutOps when empty", cmd: "plugin:sql|select", args: execute(LIST_OUT_OPS), answer: { value: [] } },
  ...(
    [
      ["null", null, null],
      ["true", true, 1],
      ["false", false, 0],
      ["2^53 - 1", 2 ** 53 - 1, 2 ** 53 - 1],
      ["-1.5", -1.5, -1.5],
      ["1.5", 1.5, 1.5],
      ["empty text", "", ""],
      ["accents", "Crème brûlée à Zürich", "Crème brûlée à Zürich"],
      ["emoji", "🙂👍🏽", "🙂👍🏽"],
    ] as const
  ).map(([what, given, read]) => ({ what: `value ${what}`, cmd: "plugin:sql|select", args: execute("SELECT $1 AS v", [given]), answer: { value: [{ v: read }] } })),
  { what: "hostile text stored", cmd: "plugin:sql|execute", args: execute(putRow("threads"), ["t2", HOSTILE, 1, HOSTILE, 0, 3000]), answer: changed(1) },
  { what: "hostile text read back", cmd: "plugin:sql|select", args: execute(getRow("threads"), ["t2"]), answer: { value: [row("t2", HOSTILE, 1, HOSTILE, 0, 3000)] } },
  // Refusals: none of them runs anything.
  ...["sqlite:../x.db", "sqlite:/etc/passwd", "x.db", "sqlite:", "sqlite:a\u0000b.db"].map((db) => ({
    what: `the name ${JSON.stringify(db)}`,
    cmd: "plugin:sql|load",
    args: { db },
    answer: { error: NAME_REFUSAL },
  })),
  { what: "not loaded", cmd: "plugin:sql|select", args: { db: "sqlite:never.db", query: "SELECT 1", values: [] }, answer: { error: "database sqlite:never.db is not loaded" } },
  {
    what: "two statements",
    cmd: "plugin:sql|execute",
    args: execute("DELETE FROM sync_meta; DROP TABLE threads"),
    answer: { error: "only one statement may be run per call; the query holds more" },
  },
  { what: "too few values", cmd: "plugin:sql|execute", args: execute(SET_CURSOR), answer: { error: "the statement takes 1 value but 0 were given" } },
  { what: "too many values", cmd: "plugin:sql|execute", args: execute(CLEAR_OUT_OP, ["a", "b"]), answer: { error: "the statement takes 1 value but 2 were given" } },
  {
    what: "a named parameter",
    cmd: "plugin:sql|execute",
    args: execute("DELETE FROM sync_meta WHERE key = :x", ["cursor"]),
    answer: { error: "the parameter :x is not supported: write $1, $2, ... and pass the values in that order" },
  },
  {
    what: "an object value",
    cmd: "plugin:sql|execute",
    args: execute(SET_CURSOR, [{ n: 1 }]),
    answer: { error: "value 1 cannot be stored: expected null, a boolean, a number or a text, got object" },
  },
  { what: "a syntax error", cmd: "plugin:sql|execute", args: execute("DELET FROM sync_meta"), answer: { error: 'near "DELET": syntax error' } },
  {
    what: "a constraint failure",
    cmd: "plugin:sql|execute",
    args: execute("INSERT INTO outgoing_ops (id) VALUES ($1)", ["x"]),
    answer: { error: "NOT NULL constraint failed: outgoing_ops.op" },
  },
  {
    what: "everything is still there",
    cmd: "plugin:sql|select",
    args: execute("SELECT (SELECT count(*) FROM threads) AS threads, (SELECT count(*) FROM sync_meta) AS meta, (SELECT count(*) FROM outgoing_ops) AS ops"),
    answer: { value: [{ threads: 2, meta: 1, ops: 0 }] },
  },
  { what: "load a second database", cmd: "plugin:sql|load", args: { db: "sqlite:closing.db" }, answer: { value: "sqlite:closing.db" } },
  { what: "close it", cmd: "plugin:sql|close", args: { db: "sqlite:closing.db" }, answer: { value: true } },
  { what: "after close", cmd: "plugin:sql|select", args: { db: "sqlite:closing.db", query: "SELECT 1", values: [] }, answer: { error: "database sqlite:closing.db is not loaded" } },
];

/** What a later session (after a restart) finds. */
export const SQL_AFTER_RESTART: SqlStep[] = [
  { what: "load after the restart", cmd: "plugin:sql|load", args: { db: SYNC_DB }, answer: { value: SYNC_DB } },
  {
    what: "rows kept",
    cmd: "plugin:sql|select",
    args: execute("SELECT id, data FROM threads ORDER BY updatedAt ASC"),
    answer: { value: [{ id: "t1", data: '{"devA":"x"}' }, { id: "t2", data: HOSTILE }] },
  },
  { what: "cursor kept", cmd: "plugin:sql|select", args: execute(GET_CURSOR), answer: { value: [{ value: "42" }] } },
];

/** Runs the calls one after another; each outcome is kept, a rejection included. */
export async function runSqlCalls(invoke: (cmd: string, args: Record<string, unknown>) => Promise<unknown>, calls: readonly SqlCall[]): Promise<SqlOutcome[]> {
  const outcomes: SqlOutcome[] = [];
  for (const call of calls) {
    try {
      outcomes.push({ value: await invoke(call.cmd, call.args) });
    } catch (error) {
      outcomes.push({ error: String(error) });
    }
  }
  return outcomes;
}

/** Compares outcomes with the steps' answers, naming each step so a failure says which call it was. */
export function expectAnswers(steps: readonly SqlStep[], outcomes: readonly SqlOutcome[]): void {
  expect(outcomes.map((outcome, i) => ({ what: steps[i]?.what, ...outcome }))).toEqual(steps.map((step) => ({ what: step.what, ...step.answer })));
}

/** The calls alone, as plain data that can be handed to a page. */
export const callsOf = (steps: readonly SqlStep[]): SqlCall[] => steps.map(({ what, cmd, args }) => ({ what, cmd, args }));
