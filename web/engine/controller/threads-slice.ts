// Threads and their messages: which chat is open, private mode, and the edits views make to stored chats.

import { cloudConsent } from "./consent";
import type { Message, Thread } from "@/records/controller-types";
import { makeId } from "@/records/ids";
import type { Slice, SliceContext } from "./slice";
import type { ControllerState } from "./store-types";

/** The patch that applies a change to the thread with this id, stored or private. */
export function threadChange(state: ControllerState, id: string, change: (thread: Thread) => Thread): Partial<ControllerState> {
  const patch: Partial<ControllerState> = {};
  if (state.threads.some((t) => t.id === id)) patch.threads = state.threads.map((t) => (t.id === id ? change(t) : t));
  if (state.privateChat?.id === id) patch.privateChat = change(state.privateChat);
  return patch;
}

/** The project a chat started now joins: the one chosen for new chats, while it still exists. */
export function newChatProjectOf(state: Pick<ControllerState, "newChatProject" | "projects">): string | undefined {
  const id = state.newChatProject;
  return id !== null && state.projects.some((p) => p.id === id) ? id : undefined;
}

/** A chat with no messages yet. */
export function emptyThread(title: string, now: number, projectId?: string): Thread {
  return { id: makeId("thr", 10), title, updatedAt: now, messages: [], ...(projectId ? { projectId } : {}) };
}

export function findThread(state: ControllerState, id: string): Thread | undefined {
  if (state.privateChat?.id === id) return state.privateChat;
  return state.threads.find((t) => t.id === id);
}

export function threadsSlice(ctx: SliceContext) {
  const updateThread = (id: string, change: (thread: Thread) => Thread) => ctx.update((s) => threadChange(s, id, change));

  const archiveThreads = (ids: readonly string[], archived = true): void => {
    const set = new Set(ids);
    ctx.update((s) => ({
      threads: s.threads.map((t) => (set.has(t.id) ? { ...t, archived, ...(archived ? { pinned: false } : {}) } : t)),
      ...(archived && s.activeId !== null && set.has(s.activeId) ? { activeId: null } : {}),
    }));
  };

  const deleteThreads = (ids: readonly string[]): void => {
    const set = new Set(ids);
    ctx.update((s) => ({
      threads: s.threads.filter((t) => !set.has(t.id)),
      ...(s.activeId !== null && set.has(s.activeId) ? { activeId: null } : {}),
    }));
  };

  const operations = {
    setActiveId: (id: string | null): void => {
      ctx.commit({ isPrivate: false, privateChat: null, activeId: id, newChatProject: null });
    },

    newChat: (projectId?: string | null): void => {
      ctx.commit({
        activeId: null,
        privateChat: null,
        newChatCloud: false,
        imageMode: false,
        newChatProject: typeof projectId === "string" ? projectId : null,
      });
    },

    togglePrivate: (): void => {
      ctx.turn.abort?.abort();
      ctx.commit({
        isPrivate: !ctx.state().isPrivate,
        privateChat: null,
        activeId: null,
        newChatProject: null,
        newChatCloud: false,
        imageMode: false,
        notice: null,
      });
    },

    renameThread: (id: string, title: string): void => {
      const trimmed = title.trim();
      if (trimmed === "") return;
      updateThread(id, (t) => ({ ...t, title: trimmed }));
    },

    setThreadPinned: (id: string, pinned: boolean): void => updateThread(id, (t) => ({ ...t, pinned })),

    setThreadArchived: (id: string, archived: boolean): void => archiveThreads([id], archived),

    archiveThreads,

    deleteThread: (id: string): void => deleteThreads([id]),

    deleteThreads,

    setChatProject: (projectId: string | null, threadId?: string): void => {
      const s = ctx.state();
      if (s.isPrivate) return;
      const id = threadId ?? s.activeId;
      if (id !== null && s.threads.some((t) => t.id === id)) {
        updateThread(id, (t) => {
          const { projectId: _old, ...rest } = t;
          return projectId === null ? rest : { ...rest, projectId };
        });
        return;
      }
      ctx.commit({ newChatProject: projectId });
    },

    setThreadCloud: async (mode: "cloud" | "local"): Promise<void> => {
      if (mode === "cloud" && !(await (ctx.deps.consent ?? cloudConsent).require())) return;
      const id = ctx.state().activeId;
      if (id !== null && findThread(ctx.state(), id)) updateThread(id, (t) => ({ ...t, cloud: mode }));
      else ctx.commit({ newChatCloud: mode === "cloud" });
    },

    createTaskThread: (title: string, projectId?: string): string => {
      const thread = emptyThread(title, ctx.deps.now(), projectId);
      ctx.update((s) => ({ threads: [thread, ...s.threads] }));
      return thread.id;
    },

    deliverTaskResult: (threadId: string, text: string, source?: unknown): boolean => {
      if (!ctx.state().threads.some((t) => t.id === threadId)) return false;
      const now = ctx.deps.now();
      const message: Message = { id: makeId("msg", 10), role: "assistant", text, createdAt: now, label: "cloud", ...(source !== undefined ? { source } : {}) };
      updateThread(threadId, (t) => ({ ...t, messages: [...t.messages, message], updatedAt: now }));
      return true;
    },
  };
  return { operations } satisfies Slice<typeof operations>;
}
