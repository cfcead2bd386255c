// The page's binding of the host's SQL plugin. Callers import this module on first use (`await
// import("@/bridge/sql")`), so it stays a small chunk of its own that a page without a database never loads.
//
// Statements take their values as `$1`, `$2`, ... bound by the host, never spliced into the text; a
// failing call rejects with the host's own text.
import { invoke } from "./host";

export interface QueryResult {
  rowsAffected: number;
  lastInsertId: number;
}

export type SqlValue = null | boolean | number | string;

export class Database {
  private constructor(readonly path: string) {}

  /** Opens (or reuses) "sqlite:" + a file name in the application's data folder. */
  static async load(path: string): Promise<Database> {
    return new Database(await invoke<string>("plugin:sql|load", { db: path }));
  }

  execute(query: string, values: readonly SqlValue[] = []): Promise<QueryResult> {
    return invoke<QueryResult>("plugin:sql|execute", { db: this.path, query, values });
  }

  /** The rows, each an object of column name → value. */
  select<T = Record<string, unknown>[]>(query: string, values: readonly SqlValue[] = []): Promise<T> {
    return invoke<T>("plugin:sql|select", { db: this.path, query, values });
  }

  close(): Promise<boolean> {
    return invoke<boolean>("plugin:sql|close", { db: this.path });
  }
}
