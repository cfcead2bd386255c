// The mirror between the controller's collections and the sync engine's rows: it cuts the collections into
// rows ("table:id" keys), hands the engine the rows that changed or vanished since it last looked, and
// remembers the value text of each row it wrote or took from the store (`seen`).

import type { Artifact } from "@/documents/artifacts";
import type { Message, Thread } from "@/records/controller-types";
import type { MemoryFact } from "@/engine/prompts/memory-facts";
import type { Project, ProjectFile } from "@/engine/prompts/projects";
import type { SyncTable } from "./sync-store";

export interface MirrorExtras {
  projects: Project[];
  projectFiles: ProjectFile[];
  artifacts?: Artifact[];
}

export interface MirrorRow {
  table: SyncTable;
  id: string;
  value: unknown;
}

/** What the mirror needs of the engine. */
export interface MirrorEngine {
  put(table: string, rowId: string, value: unknown): Promise<void>;
  remove(table: string, rowId: string): Promise<void>;
}

/** A message as it travels: image blob ids stay on this device, and it names its thread, last. */
export function messageValue(message: Message, threadId: string): unknown {
  const { images: _images, ...rest } = message;
  const value: Record<string, unknown> = { ...rest };
  if (Array.isArray(message.attachments)) {
    value.attachments = message.attachments.map(({ blobId: _blobId, ...attachment }) => attachment);
  }
  value.threadId = threadId;
  return value;
}

/** One row of the controller's collections with the JSON text of its value, as the mirror compares it. */
export interface MirrorText extends MirrorRow {
  key: string;
  text: string;
}

// The controller replaces a record instead of changing it in place, so a record object seen before still
// has the same value text: remembering it per object keeps a pass from re-serialising every row.
const rowMemo = new WeakMap<object, MirrorText>();

function memoRow(source: object, table: SyncTable, id: string, value: () => unknown, threadId?: string): MirrorText {
  if (typeof source !== "object" || source === null) return { table, id, key: `${table}:${id}`, value: value(), text: JSON.stringify(value()) };
  const known = rowMemo.get(source);
  if (known && known.table === table && known.id === id && (threadId === undefined || (known.value as { threadId?: unknown }).threadId === threadId)) return known;
  const made = value();
  const row: MirrorText = { table, id, key: `${table}:${id}`, value: made, text: JSON.stringify(made) };
  rowMemo.set(source, row);
  return row;
}

/** The same rows as `mirrorRows`, each with its value text, remembered per record object. */
export function mirrorTexts(threads: readonly Thread[], memory: readonly MemoryFact[], extras?: MirrorExtras): Map<string, MirrorText> {
  const rows = new Map<string, MirrorText>();
  const add = (row: MirrorText) => rows.set(row.key, row);
  for (const thread of threads) {
    add(
      memoRow(thread, "threads", thread.id, () => {
        const { messages: _messages, ...value } = thread;
        return value;
      }),
    );
    for (const message of thread.messages ?? []) add(memoRow(message, "messages", message.id, () => messageValue(message, thread.id), thread.id));
  }
  for (const fact of memory) add(memoRow(fact, "memories", fact.id, () => fact));
  if (extras) {
    for (const project of extras.projects) add(memoRow(project, "projects", project.id, () => project));
    for (const file of extras.projectFiles) add(memoRow(file, "projectFiles", file.id, () => file));
    for (const artifact of extras.artifacts ?? []) add(memoRow(artifact, "artifacts", artifact.id, () => artifact));
  }
  return rows;
}

export function mirrorRows(threads: readonly Thread[], memory: readonly MemoryFact[], extras?: MirrorExtras): Map<string, MirrorRow> {
  const rows = new Map<string, MirrorRow>();
  for (const [key, { table, id, value }] of mirrorTexts(threads, memory, extras)) rows.set(key, { table, id, value });
  return rows;
}

/** Keys of collections the caller didn't give: their rows must not be read as removed. */
export function isProtectedMirrorKey(key: string, extras?: MirrorExtras): boolean {
  if (!extras && (key.startsWith("projects:") || key.startsWith("projectFiles:"))) return true;
  return key.startsWith("artifacts:") && !extras?.artifacts;
}

export class SyncMirror {
  /** Row key → JSON text of the value last written or taken from the store, in insertion order. */
  readonly seen = new Map<string, string>();

  /** `held`: keys of rows the store holds but can't open; they are neither written over nor removed. */
  constructor(
    private readonly engine: MirrorEngine,
    private readonly held: () => ReadonlySet<string> = () => new Set(),
  ) {}

  seed(threads: readonly Thread[], memory: readonly MemoryFact[], extras?: MirrorExtras): void {
    this.seedTexts(mirrorTexts(threads, memory, extras));
  }

  /** Seeds from rows already cut, such as collections known to hold exactly the store's live rows. */
  seedTexts(rows: ReadonlyMap<string, MirrorText>): void {
    this.seen.clear();
    for (const [key, row] of rows) this.seen.set(key, row.text);
  }

  /** Hands the engine what changed; answers the number of rows written and removed. */
  async write(
    threads: readonly Thread[],
    memory: readonly MemoryFact[],
    extras: MirrorExtras | undefined,
    options: { removals: boolean; rows?: Map<string, MirrorText> },
  ): Promise<number> {
    const rows = options.rows ?? mirrorTexts(threads, memory, extras);
    const held = this.held();
    let count = 0;
    for (const [key, row] of rows) {
      if (held.has(key)) continue;
      const text = row.text;
      if (this.seen.get(key) === text) continue;
      await this.engine.put(row.table, row.id, row.value);
      this.seen.set(key, text);
      count += 1;
    }
    for (const key of [...this.seen.keys()]) {
      if (rows.has(key) || !options.removals || isProtectedMirrorKey(key, extras) || held.has(key)) continue;
      const colon = key.indexOf(":");
      await this.engine.remove(key.slice(0, colon), key.slice(colon + 1));
      this.seen.delete(key);
      count += 1;
    }
    return count;
  }
}
