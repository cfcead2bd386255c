// The seven stored collections: how each loads from the page's storage, and the slice that writes each one
// back whole once it changes. A streamed reply changes the threads many times a second and the threads are
// one value, so while a reply is on its way the changed collections are gathered and written together at
// most every WRITE_INTERVAL_MS; the end of the turn, a hidden page and a closing page write them at once.

import { isValidArtifact, type Artifact } from "@/documents/artifacts";
import { resetStuckHandoffs } from "@/engine/controller/handoff";
import { withoutToken } from "./cloud-token";
import { ownHandoffMark } from "./handoff-slice";
import { normaliseSettings, type Thread } from "@/records/controller-types";
import type { Slice, SliceContext } from "./slice";
import { isUnreadable, loadStored, saveStored, type KeyValueStore } from "@/records/storage";
import { onThisComputer } from "@/kit/platform-words";
import { storeWriteNotice } from "@/kit/store-fault-words";
import { liveReplies } from "./live-reply";
import type { LoadedCollections } from "./store-types";

export const STORAGE_FULL_NOTICE = "Your last change couldn't be saved: this Mac's storage for Morvo AI is full. Delete old chats or files to make room.";
export const VOICE_CHAT_TITLE = "Voice chat";

const COLLECTIONS = ["threads", "memory", "actions", "projects", "projectFiles", "artifacts", "settings"] as const;
type CollectionName = (typeof COLLECTIONS)[number];

/** How long a change made while a reply streams may wait before it is written. */
export const WRITE_INTERVAL_MS = 300;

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
  const waiting = new Set<CollectionName>();
  let timer: ReturnType<typeof setTimeout> | null = null;
  const fullNotice = onThisComputer(STORAGE_FULL_NOTICE);
  // The notice of the store's last failed write, cleared by the first write that gets through.
  let faultNotice: string | null = null;
  const writeBack = (name: CollectionName) => {
    // The access token belongs to the keychain; the record in the page's storage never carries it.
    const value = name === "settings" ? withoutToken(ctx.state().settings) : ctx.state()[name];
    if (saveStored(name, value, ctx.storage)) return;
    if (ctx.state().notice !== fullNotice) ctx.commit({ notice: fullNotice });
  };
  const writeWaiting = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
    const names = [...waiting];
    waiting.clear();
    for (const name of names) writeBack(name);
  };
  // A reply streams in the app's own turn or in one answered for the phone.
  const replying = () => ctx.state().streaming || ctx.state().handoffRunning !== null;
  return {
    operations: {},
    // The load rules may have changed what was stored, so every collection is written once at the start;
    // a value that could not be read is left as it is rather than replaced by its empty fallback.
    start: () => {
      for (const name of COLLECTIONS) if (!isUnreadable(name, ctx.storage)) writeBack(name);
      ctx.storage?.subscribeFault?.((fault) => {
        const notice = ctx.state().notice;
        if (fault) {
          faultNotice = storeWriteNotice(fault);
          if (notice !== faultNotice) ctx.commit({ notice: faultNotice });
        } else if (faultNotice !== null) {
          if (notice === faultNotice) ctx.commit({ notice: null });
          faultNotice = null;
        }
      });
      // The page may not come back from being hidden (the app is killed) and a closing page runs no timers.
      if (typeof addEventListener !== "function") return;
      // A streaming reply's latest text reaches the store only now and then: it is handed over first.
      const goodbye = () => {
        liveReplies.storeAll();
        writeWaiting();
      };
      addEventListener("pagehide", goodbye);
      addEventListener("beforeunload", goodbye);
      addEventListener("visibilitychange", () => {
        if (typeof document !== "undefined" && document.visibilityState === "hidden") goodbye();
      });
    },
    react: (previous) => {
      if (!previous) return;
      for (const name of COLLECTIONS) if (previous[name] !== ctx.state()[name]) waiting.add(name);
      if (waiting.size === 0) return;
      if (!replying()) writeWaiting();
      else timer ??= setTimeout(writeWaiting, WRITE_INTERVAL_MS);
    },
  };
}
