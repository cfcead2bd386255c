// Test support: the host's database and keychain commands answered in Node for a page in Chromium, so code
// that keeps its rows through the SQL plugin and its identity in the keychain runs against a real SQLite
// file. Install it as the fake bridge's `forward`.

import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { nodeSqlBinding, type NodeSqlBinding } from "@/sync/testing/node-sql-binding";
import type { SqlValue } from "@/sync/sql-binding";
import type { FakeAnswer } from "./harness";

export interface NodeHost {
  forward(cmd: string, args: Record<string, unknown>): Promise<FakeAnswer>;
  /** The keychain items the page wrote. */
  readonly secrets: Map<string, string>;
  close(): void;
}

export function nodeHost(): NodeHost {
  const dir = mkdtempSync(join(tmpdir(), "morvo-node-host-"));
  const databases = new Map<string, NodeSqlBinding>();
  const secrets = new Map<string, string>();
  const database = (name: unknown) => {
    const found = databases.get(String(name));
    if (!found) throw `database ${String(name)} is not loaded`;
    return found;
  };
  const values = (args: Record<string, unknown>) => (Array.isArray(args.values) ? (args.values as SqlValue[]) : []);
  const answer = async (cmd: string, args: Record<string, unknown>): Promise<unknown> => {
    switch (cmd) {
      case "plugin:sql|load": {
        const name = String(args.db);
        if (!databases.has(name)) databases.set(name, nodeSqlBinding(join(dir, name.replace(/^sqlite:/, "").replace(/[^\w.-]/g, "_"))));
        return name;
      }
      case "plugin:sql|execute": {
        const result = (await database(args.db).execute(String(args.query), values(args))) as { changes: number; lastInsertRowid: number | bigint };
        return { rowsAffected: result.changes, lastInsertId: Number(result.lastInsertRowid) };
      }
      case "plugin:sql|select":
        return database(args.db).select(String(args.query), values(args));
      case "plugin:sql|close":
        return true;
      case "secret_get":
        return secrets.get(String(args.name)) ?? null;
      case "secret_set":
        secrets.set(String(args.name), String(args.value));
        return null;
      default:
        throw `Command ${cmd} not found`;
    }
  };
  return {
    secrets,
    async forward(cmd, args) {
      try {
        return { result: await answer(cmd, args) };
      } catch (error) {
        return { error: typeof error === "string" ? error : error instanceof Error ? error.message : String(error) };
      }
    },
    close() {
      for (const binding of databases.values()) binding.close();
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
