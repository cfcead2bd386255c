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
function messageValue(message: Message, threadId: string): unknown {
  const { images: _images, ...rest } = message;
  const value: Record<string, unknown> = { ...rest };
  if (Array.isArray(message.attachments)) {
    value.attachments = message.attachments.map(({ blobId: _blobId, ...attachment }) => attachment);
  }
  value.threadId = threadId;
  return value;
}

export function mirrorRows(threads: readonly Thread[], memory: readonly MemoryFact[], extras?: MirrorExtras): Map<string, MirrorRow> {
  const rows = new Map<string, MirrorRow>();
  const add = (table: SyncTable, id: string, value: unknown) => rows.set(`${table}:${id}`, { table, id, value });
  for (const thread of threads) {
    const { messages, ...value } = thread;
    add("threads", thread.id, value);
    for (const message of messages ?? []) add("messages", message.id, messageValue(message, thread.id));
  }
  for (const fact of memory) add("memories", fact.id, fact);
  if (extras) {
    for (const project of extras.projects) add("projects", project.id, project);
    for (const file of extras.projectFiles) add("projectFiles", file.id, file);
    for (const artifact of extras.artifacts ?? []) add("artifacts", artifact.id, artifact);
  }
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
    this.seen.clear();
    for (const [key, row] of mirrorRows(threads, memory, extras)) this.seen.set(key, JSON.stringify(row.value));
  }

  /** Hands the engine what changed; answers the number of rows written and removed. */
  async write(threads: readonly Thread[], memory: readonly MemoryFact[], extras: MirrorExtras | undefined, options: { removals: boolean }): Promise<number> {
    const rows = mirrorRows(threads, memory, extras);
    const held = this.held();
    let count = 0;
    for (const [key, row] of rows) {
      if (held.has(key)) continue;
      const text = JSON.stringify(row.value);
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
