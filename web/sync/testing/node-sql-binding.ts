// Test and bench support: the sync store's statements on better-sqlite3 in Node, word for word. The
// driver refuses an array for "$1" style parameters, so values go as {1: v1, 2: v2, ...}, and it has no
// booleans, so they go as 1 or 0.

import Database from "better-sqlite3";
import type { SqlBinding, SqlValue } from "../sql-binding";

function named(values: readonly SqlValue[]): Record<number, null | number | string> {
  const out: Record<number, null | number | string> = {};
  values.forEach((value, i) => {
    out[i + 1] = typeof value === "boolean" ? (value ? 1 : 0) : value;
  });
  return out;
}

export interface NodeSqlBinding extends SqlBinding {
  readonly db: Database.Database;
  close(): void;
}

export function nodeSqlBinding(file: string): NodeSqlBinding {
  const db = new Database(file);
  db.pragma("journal_mode = WAL");
  const statements = new Map<string, Database.Statement>();
  const prepared = (query: string) => {
    let statement = statements.get(query);
    if (!statement) {
      statement = db.prepare(query);
      statements.set(query, statement);
    }
    return statement;
  };
  return {
    db,
    async execute(query, values = []) {
      const statement = prepared(query);
      return values.length ? statement.run(named(values)) : statement.run();
    },
    async select<T>(query: string, values: readonly SqlValue[] = []) {
      const statement = prepared(query);
      return (values.length ? statement.all(named(values)) : statement.all()) as T[];
    },
    close: () => db.close(),
  };
}
