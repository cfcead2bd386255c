// Turning the engine's decrypted rows back into the controller's collections, and telling whether the
// controller already holds exactly them.

import { isValidArtifact, type Artifact } from "@/documents/artifacts";
import type { Message, Thread } from "@/records/controller-types";
import type { MemoryFact } from "@/engine/prompts/memory-facts";
import type { Project, ProjectFile } from "@/engine/prompts/projects";
import { messageValue, mirrorRows, type MirrorExtras, type MirrorText } from "./sync-mirror";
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

type RowGroup = "base" | "projects" | "artifacts";

/**
 * The value text of every row a snapshot of these live values would hold, by row key, without building
 * the snapshot: what an idle pass compares the controller's rows with. `exact` is false when the values
 * are odd enough (not objects, colliding ids) that only the assembled snapshot tells.
 */
export interface SnapshotIndex {
  rows: Map<string, { text: string; group: RowGroup }>;
  sizes: Record<RowGroup, number>;
  exact: boolean;
}

// Opened values are kept by the engine while their row is unchanged, so each text is made once.
const snapshotTexts = new WeakMap<object, string>();

const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === "object" && value !== null && !Array.isArray(value);

function textOnce(value: Record<string, unknown>, make: () => unknown): string {
  let text = snapshotTexts.get(value);
  if (text === undefined) {
    text = JSON.stringify(make());
    snapshotTexts.set(value, text);
  }
  return text;
}

export function indexSnapshot(tables: TableValues): SnapshotIndex {
  const index: SnapshotIndex = { rows: new Map(), sizes: { base: 0, projects: 0, artifacts: 0 }, exact: true };
  const add = (key: string, group: RowGroup, text: string) => {
    if (index.rows.has(key)) index.exact = false;
    index.rows.set(key, { text, group });
    index.sizes[group] += 1;
  };
  if (!SYNC_TABLES.every((table) => tables[table].every(isRecord))) return { ...index, exact: false };
  const threadIds = new Set<unknown>();
  for (const thread of tables.threads as Record<string, unknown>[]) {
    threadIds.add(thread.id);
    add(`threads:${thread.id}`, "base", textOnce(thread, () => {
      const { messages: _messages, ...value } = thread;
      return value;
    }));
  }
  for (const value of tables.messages as Record<string, unknown>[]) {
    const threadId = String(value.threadId);
    if (!threadIds.has(threadId)) continue;
    add(`messages:${value.id}`, "base", textOnce(value, () => {
      const { threadId: _threadId, ...message } = value;
      return messageValue(message as unknown as Message, threadId);
    }));
  }
  for (const fact of tables.memories as Record<string, unknown>[]) add(`memories:${fact.id}`, "base", textOnce(fact, () => fact));
  for (const project of tables.projects as Record<string, unknown>[]) add(`projects:${project.id}`, "projects", textOnce(project, () => project));
  for (const file of tables.projectFiles as Record<string, unknown>[]) add(`projectFiles:${file.id}`, "projects", textOnce(file, () => file));
  for (const artifact of tables.artifacts.filter(isValidArtifact) as unknown as Record<string, unknown>[]) {
    add(`artifacts:${artifact.id}`, "artifacts", textOnce(artifact, () => artifact));
  }
  return index;
}

/** `sameAsSnapshot` against an exact index, given the state's rows (`mirrorTexts` of the state with its extras). */
export function sameAsIndex(state: SyncState, mine: ReadonlyMap<string, MirrorText>, index: SnapshotIndex): boolean {
  const compared: Record<RowGroup, boolean> = { base: true, projects: !!state.projects, artifacts: !!state.projects && !!state.artifacts };
  const size = index.sizes.base + (compared.projects ? index.sizes.projects : 0) + (compared.artifacts ? index.sizes.artifacts : 0);
  if (mine.size !== size) return false;
  for (const [key, row] of mine) {
    const other = index.rows.get(key);
    if (!other || !compared[other.group] || other.text !== row.text) return false;
  }
  return true;
}
