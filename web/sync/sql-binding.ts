// The two calls the sync store needs from a SQL database: execute a statement, select rows. Values bind
// to $1, $2, ... in order; nothing is ever spliced into a statement's text.

export type SqlValue = null | boolean | number | string;

export interface SqlBinding {
  execute(query: string, values?: readonly SqlValue[]): Promise<unknown>;
  select<T = Record<string, unknown>>(query: string, values?: readonly SqlValue[]): Promise<T[]>;
}

/** The page's binding: the host's SQL plugin, loaded on first use so pages without sync never load it. */
export async function pluginBinding(database: string): Promise<SqlBinding> {
  const { Database } = await import("@/bridge/sql");
  const db = await Database.load(database);
  return {
    execute: (query, values = []) => db.execute(query, values),
    select: <T,>(query: string, values: readonly SqlValue[] = []) => db.select<T[]>(query, values),
  };
}
