// The seven stored collections: how each loads from the page's storage, and the slice that writes each one
// back whole once it changes.

import { isValidArtifact, type Artifact } from "@/documents/artifacts";
import { resetStuckHandoffs } from "@/engine/controller/handoff";
import { withoutToken } from "./cloud-token";
import { ownHandoffMark } from "./handoff-slice";
import { normaliseSettings, type Thread } from "@/records/controller-types";
import type { Slice, SliceContext } from "./slice";
import { loadStored, saveStored, type KeyValueStore } from "@/records/storage";
import type { LoadedCollections } from "./store-types";

export const STORAGE_FULL_NOTICE = "Your last change couldn't be saved: this Mac's storage for Morvo AI is full. Delete old chats or files to make room.";
export const VOICE_CHAT_TITLE = "Voice chat";

const COLLECTIONS = ["threads", "memory", "actions", "projects", "projectFiles", "artifacts", "settings"] as const;
type CollectionName = (typeof COLLECTIONS)[number];

const asArray = <T,>(value: unknown): T[] => (Array.isArray(value) ? (value as T[]) : []);

/** Threads that come back empty from a voice call are dropped; nothing else is. */
export function loadThreads(value: unknown): Thread[] {
  return asArray<Thread>(value).filter((t) => !(t?.title === VOICE_CHAT_TITLE && asArray(t?.messages).length === 0));
}

/** Every collection by its load rule; replies to the phone left half done are set back to waiting. */
export function loadCollections(store: KeyValueStore | undefined, defaultCloudUrl: string, now = Date.now()): LoadedCollections {
  return {
    threads: resetStuckHandoffs(loadThreads(loadStored<unknown>("threads", [], store)), { ownReply: ownHandoffMark(store), now }),
    memory: asArray(loadStored<unknown>("memory", [], store)),
    actions: asArray(loadStored<unknown>("actions", [], store)),
    projects: asArray(loadStored<unknown>("projects", [], store)),
    projectFiles: asArray(loadStored<unknown>("projectFiles", [], store)),
    artifacts: asArray(loadStored<unknown>("artifacts", [], store)).filter(isValidArtifact) as Artifact[],
    settings: normaliseSettings(loadStored<unknown>("settings", null, store), defaultCloudUrl),
  };
}

export function collectionsSlice(ctx: SliceContext): Slice<object> {
  const writeBack = (name: CollectionName) => {
    // The access token belongs to the keychain; the record in the page's storage never carries it.
    const value = name === "settings" ? withoutToken(ctx.state().settings) : ctx.state()[name];
    if (saveStored(name, value, ctx.storage)) return;
    if (ctx.state().notice !== STORAGE_FULL_NOTICE) ctx.commit({ notice: STORAGE_FULL_NOTICE });
  };
  return {
    operations: {},
    // The load rules may have changed what was stored, so every collection is written once at the start.
    start: () => {
      for (const name of COLLECTIONS) writeBack(name);
    },
    react: (previous) => {
      if (!previous) return;
      for (const name of COLLECTIONS) if (previous[name] !== ctx.state()[name]) writeBack(name);
    },
  };
}
