// The sync engine's local database: the six synchronised tables (each row the value sealed per device),
// the queue of outgoing operations and a few marks (the pull cursor and what it belongs to). Statements
// are fixed texts with values bound as $1, $2, ...; a table name is only ever one of SYNC_TABLES.

import type { SqlBinding, SqlValue } from "./sql-binding";

export const SYNC_DATABASE = "sqlite:vuri-sync.db";

export const SYNC_TABLES = ["threads", "messages", "memories", "projects", "projectFiles", "artifacts"] as const;
export type SyncTable = (typeof SYNC_TABLES)[number];

export const isSyncTable = (name: unknown): name is SyncTable => typeof name === "string" && (SYNC_TABLES as readonly string[]).includes(name);

const ROW_COLUMNS = "id TEXT PRIMARY KEY, data TEXT NOT NULL, rev INTEGER NOT NULL, origin TEXT NOT NULL, deleted INTEGER NOT NULL DEFAULT 0, updatedAt INTEGER NOT NULL";

export const SYNC_SCHEMA = [
  `CREATE TABLE IF NOT EXISTS threads (${ROW_COLUMNS})`,
  "CREATE TABLE IF NOT EXISTS messages (id TEXT PRIMARY KEY, threadId TEXT NOT NULL, data TEXT NOT NULL, rev INTEGER NOT NULL, origin TEXT NOT NULL, deleted INTEGER NOT NULL DEFAULT 0, updatedAt INTEGER NOT NULL)",
  "CREATE TABLE IF NOT EXISTS messages_thread_idx (rowId TEXT NOT NULL, threadId TEXT NOT NULL, PRIMARY KEY (rowId))",
  `CREATE TABLE IF NOT EXISTS memories (${ROW_COLUMNS})`,
  `CREATE TABLE IF NOT EXISTS projects (${ROW_COLUMNS})`,
  `CREATE TABLE IF NOT EXISTS projectFiles (${ROW_COLUMNS})`,
  `CREATE TABLE IF NOT EXISTS artifacts (${ROW_COLUMNS})`,
  "CREATE TABLE IF NOT EXISTS outgoing_ops (id TEXT PRIMARY KEY, op TEXT NOT NULL)",
  "CREATE TABLE IF NOT EXISTS sync_meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)",
];

export interface SyncRow {
  id: string;
  data: string;
  rev: number;
  origin: string;
  deleted: boolean;
  updatedAt: number;
}

/** Marks kept in sync_meta beside the cursor. */
export const META = {
  /** The account the cursor was taken for; another account's cursor would skip this one's earlier ops. */
  cursorUser: "cursorUser",
  /** Set while a pull must bring back this device's own ops, up to the head. */
  replayOwn: "replayOwn",
  /** The device id the rows were last written under; a different one means the identity was restored. */
  deviceId: "deviceId",
  /** The peers (device id → public key) that every readable row has been sealed for, by write or re-share. */
  sharedPeers: "sharedPeers",
  /**
   * A digest of the collections that a pass found equal to every live row, present only while no row has
   * been written since: each transaction that writes a row deletes it.
   */
  settled: "settled",
  /**
   * Set while rows received from a writer that didn't seal them for every peer of this device wait to be
   * passed on; a session that finds it set (the last one ended first) re-shares every row, as a first pass did.
   */
  relayPending: "relayPending",
} as const;

const SELECT_ROW = "SELECT id, data, rev, origin, deleted, updatedAt FROM ";

/** The store's statement texts; tests run the same texts through each way to the SQL plugin. */
export const SYNC_STATEMENTS = {
  getRow: (table: SyncTable) => `${SELECT_ROW}${table} WHERE id = $1`,
  putRow: (table: SyncTable) =>
    [
      `INSERT INTO ${table} (id, data, rev, origin, deleted, updatedAt${table === "messages" ? ", threadId" : ""})`,
      `VALUES ($1, $2, $3, $4, $5, $6${table === "messages" ? ", ''" : ""})`,
      "ON CONFLICT(id) DO UPDATE SET data=$2, rev=$3, origin=$4, deleted=$5, updatedAt=$6",
    ].join(" "),
  listRows: (table: SyncTable) => `${SELECT_ROW}${table} ORDER BY updatedAt ASC, id ASC`,
  enqueueOp: "INSERT INTO outgoing_ops (id, op) VALUES ($1, $2) ON CONFLICT(id) DO UPDATE SET op=$2",
  listOutOps: "SELECT op FROM outgoing_ops ORDER BY id ASC",
  clearOutOp: "DELETE FROM outgoing_ops WHERE id = $1",
  getCursor: "SELECT value FROM sync_meta WHERE key = 'cursor'",
  setCursor: "INSERT INTO sync_meta (key, value) VALUES ('cursor', $1) ON CONFLICT(key) DO UPDATE SET value=$1",
  getMeta: "SELECT value FROM sync_meta WHERE key = $1",
  setMeta: "INSERT INTO sync_meta (key, value) VALUES ($1, $2) ON CONFLICT(key) DO UPDATE SET value=$2",
  deleteMeta: "DELETE FROM sync_meta WHERE key = $1",
} as const;

function checkTable(table: string): SyncTable {
  if (!isSyncTable(table)) throw new Error(`unknown sync table ${JSON.stringify(table)}`);
  return table;
}

function toRow(raw: Record<string, unknown>): SyncRow {
  return {
    id: String(raw.id),
    data: String(raw.data),
    rev: Number(raw.rev),
    origin: String(raw.origin),
    deleted: Number(raw.deleted) !== 0,
    updatedAt: Number(raw.updatedAt),
  };
}

export class SyncStore {
  private binding: Promise<SqlBinding> | null = null;
  // Once loaded, statements go straight to the binding: a pulled page runs two per op.
  private loaded: SqlBinding | null = null;
  private lock: Promise<unknown> = Promise.resolve();

  constructor(
    readonly database: string,
    private readonly load: (database: string) => Promise<SqlBinding>,
  ) {}

  private async sql(): Promise<SqlBinding> {
    if (!this.binding) {
      const loading = this.load(this.database);
      this.binding = loading;
      loading.then(
        (binding) => {
          if (this.binding === loading) this.loaded = binding;
        },
        () => {
          if (this.binding === loading) this.binding = null;
        },
      );
    }
    return this.binding;
  }

  private async execute(query: string, values: SqlValue[] = []): Promise<void> {
    await (this.loaded ?? (await this.sql())).execute(query, values);
  }

  private async select(query: string, values: SqlValue[] = []): Promise<Record<string, unknown>[]> {
    return (this.loaded ?? (await this.sql())).select(query, values);
  }

  async init(): Promise<void> {
    for (const statement of SYNC_SCHEMA) await this.execute(statement);
  }

  async getRow(table: string, id: string): Promise<SyncRow | null> {
    const rows = await this.select(SYNC_STATEMENTS.getRow(checkTable(table)), [id]);
    return rows.length ? toRow(rows[0]) : null;
  }

  async putRow(table: string, row: SyncRow): Promise<void> {
    await this.execute(SYNC_STATEMENTS.putRow(checkTable(table)), [row.id, row.data, row.rev, row.origin, row.deleted ? 1 : 0, row.updatedAt]);
  }

  async listRows(table: string): Promise<SyncRow[]> {
    return (await this.select(SYNC_STATEMENTS.listRows(checkTable(table)))).map(toRow);
  }

  async enqueueOp<T extends { id: string }>(op: T): Promise<void> {
    await this.execute(SYNC_STATEMENTS.enqueueOp, [op.id, JSON.stringify(op)]);
  }

  async listOutOps<T = unknown>(): Promise<T[]> {
    const rows = await this.select(SYNC_STATEMENTS.listOutOps);
    return rows.map((row) => JSON.parse(String(row.op)) as T);
  }

  async clearOutOps(ids: readonly string[]): Promise<void> {
    for (const id of ids) await this.execute(SYNC_STATEMENTS.clearOutOp, [id]);
  }

  async getCursor(): Promise<number> {
    const rows = await this.select(SYNC_STATEMENTS.getCursor);
    return rows.length ? Number(rows[0].value) : 0;
  }

  async setCursor(n: number): Promise<void> {
    await this.execute(SYNC_STATEMENTS.setCursor, [String(n)]);
  }

  async getMeta(key: string): Promise<string | null> {
    const rows = await this.select(SYNC_STATEMENTS.getMeta, [key]);
    return rows.length ? String(rows[0].value) : null;
  }

  async setMeta(key: string, value: string): Promise<void> {
    await this.execute(SYNC_STATEMENTS.setMeta, [key, value]);
  }

  async deleteMeta(key: string): Promise<void> {
    await this.execute(SYNC_STATEMENTS.deleteMeta, [key]);
  }

  /** The highest revision of any row, deleted ones included; 0 for an empty store. */
  async maxRev(): Promise<number> {
    let max = 0;
    for (const table of SYNC_TABLES) {
      const rows = await this.select(`SELECT MAX(rev) AS rev FROM ${table}`);
      max = Math.max(max, Number(rows[0]?.rev ?? 0) || 0);
    }
    return max;
  }

  async isEmpty(): Promise<boolean> {
    for (const table of SYNC_TABLES) {
      if ((await this.select(`SELECT id FROM ${table} LIMIT 1`)).length) return false;
    }
    return true;
  }

  /**
   * Runs `work` alone on the store's one connection inside BEGIN … COMMIT, rolled back when it fails.
   * Work of other callers waits, so a statement of theirs never lands inside this transaction; `work` must
   * not call `transaction` again.
   */
  transaction<T>(work: () => Promise<T>): Promise<T> {
    const run = async () => {
      await this.execute("BEGIN IMMEDIATE");
      try {
        const result = await work();
        await this.execute("COMMIT");
        return result;
      } catch (error) {
        await this.execute("ROLLBACK").catch(() => undefined);
        throw error;
      }
    };
    const result = this.lock.then(run, run);
    this.lock = result.catch(() => undefined);
    return result;
  }
}
