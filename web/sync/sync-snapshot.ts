// Turning the engine's decrypted rows back into the controller's collections, and telling whether the
// controller already holds exactly them.

import { isValidArtifact, type Artifact } from "@/documents/artifacts";
import type { Message, Thread } from "@/records/controller-types";
import type { MemoryFact } from "@/engine/prompts/memory-facts";
import type { Project, ProjectFile } from "@/engine/prompts/projects";
import { mirrorRows, type MirrorExtras } from "./sync-mirror";
import { SYNC_TABLES, type SyncTable } from "./sync-store";

export interface SyncSnapshot {
  threads: Thread[];
  memory: MemoryFact[];
  projects: Project[];
  projectFiles: ProjectFile[];
  artifacts: Artifact[];
}

/** The controller's side: projects, project files and artifacts may be missing. */
export interface SyncState {
  threads: Thread[];
  memory: MemoryFact[];
  projects?: Project[];
  projectFiles?: ProjectFile[];
  artifacts?: Artifact[];
}

export type TableValues = Record<SyncTable, unknown[]>;

export interface LiveRows {
  tables: TableValues;
  /** Row keys ("table:id") of live rows whose own payload doesn't open. */
  unreadable: string[];
}

export interface SnapshotEngine {
  list(table: string): Promise<{ values: unknown[]; unreadable: string[] }>;
}

/** The live rows of all six tables, listed at once. */
export async function listLive(engine: SnapshotEngine): Promise<LiveRows> {
  const listed = await Promise.all(SYNC_TABLES.map((table) => engine.list(table)));
  const tables = {} as TableValues;
  const unreadable: string[] = [];
  SYNC_TABLES.forEach((table, i) => {
    tables[table] = listed[i].values;
    for (const id of listed[i].unreadable) unreadable.push(`${table}:${id}`);
  });
  return { tables, unreadable };
}

type Dated = { updatedAt?: unknown; createdAt?: unknown };
const num = (value: unknown) => (typeof value === "number" ? value : 0);
// Array.prototype.sort is stable, so equal keys keep the row order.
const newestFirst = <T extends Dated>(list: T[]) => list.sort((a, b) => num(b.updatedAt) - num(a.updatedAt));
const oldestFirst = <T extends Dated>(list: T[]) => list.sort((a, b) => num(a.createdAt) - num(b.createdAt));

export function assembleSnapshot(tables: TableValues): SyncSnapshot {
  const groups = new Map<string, Message[]>();
  for (const value of tables.messages) {
    const { threadId, ...message } = value as Message & { threadId?: unknown };
    const key = String(threadId);
    const group = groups.get(key) ?? [];
    group.push(message as Message);
    groups.set(key, group);
  }
  const threads = (tables.threads as Thread[]).map((thread) => ({ ...thread, messages: oldestFirst(groups.get(thread.id) ?? []) }));
  return {
    threads: newestFirst(threads),
    memory: [...(tables.memories as MemoryFact[])],
    projects: newestFirst([...(tables.projects as Project[])]),
    projectFiles: oldestFirst([...(tables.projectFiles as ProjectFile[])]),
    artifacts: newestFirst(tables.artifacts.filter(isValidArtifact)),
  };
}

export async function syncSnapshot(engine: SnapshotEngine): Promise<SyncSnapshot> {
  return assembleSnapshot((await listLive(engine)).tables);
}

/** The extras of a state: none without projects; artifacts only when the state has that field. */
export function stateExtras(state: SyncState): MirrorExtras | undefined {
  if (!state.projects) return undefined;
  return { projects: state.projects, projectFiles: state.projectFiles ?? [], ...(state.artifacts ? { artifacts: state.artifacts } : {}) };
}

export function sameAsSnapshot(state: SyncState, snapshot: SyncSnapshot): boolean {
  const mine = mirrorRows(state.threads, state.memory, stateExtras(state));
  const theirs = mirrorRows(
    snapshot.threads,
    snapshot.memory,
    state.projects ? { projects: snapshot.projects, projectFiles: snapshot.projectFiles, ...(state.artifacts ? { artifacts: snapshot.artifacts } : {}) } : undefined,
  );
  if (mine.size !== theirs.size) return false;
  for (const [key, row] of mine) {
    const other = theirs.get(key);
    if (!other || JSON.stringify(other.value) !== JSON.stringify(row.value)) return false;
  }
  return true;
}

/** The snapshot's threads with this device's image blob ids put back from the local twins. */
export function keepLocalImageFields(snapshotThreads: readonly Thread[], localThreads: readonly Thread[]): Thread[] {
  const local = new Map<string, Message>();
  for (const thread of localThreads) for (const message of thread.messages ?? []) local.set(message.id, message);
  return snapshotThreads.map((thread) => ({
    ...thread,
    messages: thread.messages.map((message) => {
      const twin = local.get(message.id);
      if (!twin) return message;
      const merged: Message = { ...message };
      if (twin.images) merged.images = twin.images;
      if (Array.isArray(merged.attachments)) {
        const blobs = new Map((twin.attachments ?? []).filter((a) => a.blobId).map((a) => [a.id, a.blobId]));
        merged.attachments = merged.attachments.map((a) => (blobs.has(a.id) ? { ...a, blobId: blobs.get(a.id) } : a));
      }
      return merged;
    }),
  }));
}

/** The state's own row values for the given keys, added to the listed tables (rows kept though unreadable). */
export function withHeldRows(tables: TableValues, state: SyncState, keys: readonly string[]): TableValues {
  if (!keys.length) return tables;
  const rows = mirrorRows(state.threads, state.memory, stateExtras(state));
  const merged = Object.fromEntries(SYNC_TABLES.map((t) => [t, [...tables[t]]])) as TableValues;
  for (const key of keys) {
    const row = rows.get(key);
    if (row) merged[row.table].push(row.value);
  }
  return merged;
}
