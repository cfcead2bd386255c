// The host's store of the page's stored keys, written from Node before a start, for window tests and
// benchmarks whose stored chats are too large to type in (local storage holds a few million characters at
// most). The same file the application keeps: one table of key -> text, marked as copied, threads one row each.
import type BetterSqlite3 from "better-sqlite3";
import { mkdirSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

// Loaded from the page's packages: benches run this file through Vite's runner, which resolves a bare name
// from this folder, where no packages are installed.
const Database = createRequire(join(dirname(fileURLToPath(import.meta.url)), "../../../web/package.json"))(
  "better-sqlite3",
) as typeof BetterSqlite3;

export const DATA_FOLDER_NAME = "app.vedadav.desktop";

/** Writes `values` (page keys and their JSON texts) and `threads` into the store of the data home `dataHome`. */
export function writeStoredKeys(dataHome: string, values: Record<string, string>, threads: { id: string }[] = []): string {
  const folder = join(dataHome, DATA_FOLDER_NAME);
  mkdirSync(folder, { recursive: true });
  const file = join(folder, "vuri-store.db");
  const db = new Database(file);
  db.pragma("journal_mode = WAL");
  db.exec("CREATE TABLE IF NOT EXISTS entries (key TEXT PRIMARY KEY, value TEXT NOT NULL); CREATE TABLE IF NOT EXISTS meta (name TEXT PRIMARY KEY, value TEXT NOT NULL);");
  const put = db.prepare("INSERT INTO entries (key, value) VALUES (?, ?) ON CONFLICT (key) DO UPDATE SET value = excluded.value");
  db.transaction(() => {
    for (const [key, text] of Object.entries(values)) put.run(key, text);
    if (threads.length > 0) {
      put.run("vuri:threadOrder", JSON.stringify(threads.map((thread) => thread.id)));
      for (const thread of threads) put.run(`vuri:thread:${thread.id}`, JSON.stringify(thread));
    }
    db.prepare("INSERT OR IGNORE INTO meta (name, value) VALUES ('migrated', ?)").run(new Date().toISOString());
  })();
  db.close();
  return file;
}
