// What runs after the current turn: messages typed while a reply streams, the answer to a cloud question,
// a move to the cloud, and redoing the last exchange. The dispatcher starts the next of them once nothing
// streams and nothing waits for the user.

import type { QueueItem } from "@/records/controller-types";
import { makeId } from "@/records/ids";
import type { Slice, SliceContext } from "./slice";
import type { SendOptions, TurnOutcome } from "./store-types";

export interface QueueNeeds {
  send(text: string, options?: SendOptions): Promise<TurnOutcome | undefined>;
  generateImage(prompt: string, options: { replaceFrom: number; engine: "cloud" | "local" }): Promise<void>;
}

export function queueSlice(ctx: SliceContext, needs: QueueNeeds) {
  const { deps } = ctx;
  let dispatchScheduled = false;

  const runOnCloud = async (): Promise<void> => {
    const s = ctx.state();
    if (s.isPrivate) return;
    if (s.streaming) {
      ctx.commit({ runOnCloudRequested: true });
      ctx.turn.abort?.abort();
      return;
    }
    const thread = ctx.view().active;
    if (!thread) return;
    for (let i = thread.messages.length - 1; i >= 0; i--) {
      if (thread.messages[i].role === "user") {
        await needs.send(thread.messages[i].text, { replaceFrom: i, forceCloud: true });
        return;
      }
    }
  };

  const scheduleDispatch = () => {
    if (dispatchScheduled) return;
    dispatchScheduled = true;
    queueMicrotask(() => {
      dispatchScheduled = false;
      dispatch();
    });
  };

  /** Starts the turn that waits, when nothing runs and nothing waits for the user. */
  const dispatch = () => {
    const s = ctx.state();
    // During a voice call the queued turns wait for it to end rather than being refused and lost.
    if (ctx.turn.launching || s.streaming || s.pendingApproval || s.question || s.voiceThreadId !== null) return;
    if (s.activeId === null) return;
    let launch: (() => Promise<unknown>) | null = null;
    if (s.runOnCloudRequested) {
      ctx.commit({ runOnCloudRequested: false });
      launch = () => runOnCloud();
    } else if (s.nextMessage) {
      const { threadId, text } = s.nextMessage;
      ctx.commit({ nextMessage: null });
      launch = () => needs.send(text, { threadId });
    } else {
      const id = s.activeId;
      const first = id !== null ? s.queues[id]?.[0] : undefined;
      if (id === null || !first) return;
      ctx.commit({ queues: { ...s.queues, [id]: s.queues[id].slice(1) } });
      launch = () => needs.send(first.text, { threadId: id });
    }
    ctx.turn.launching = true;
    launch()
      .catch((error: unknown) => deps.warn("[vuri] queued turn failed", error))
      .finally(() => {
        ctx.turn.launching = false;
        scheduleDispatch();
      });
  };

  const operations = {
    enqueue: (text: string): void => {
      const id = ctx.state().activeId;
      const trimmed = text.trim();
      if (id === null || trimmed === "") return;
      ctx.update((s) => ({ queues: { ...s.queues, [id]: [...(s.queues[id] ?? []), { id: makeId("q"), text: trimmed }] } }));
    },

    removeQueued: (itemId: string): void => {
      const s = ctx.state();
      if (!Object.values(s.queues).some((items) => items.some((item) => item.id === itemId))) return;
      const queues: Record<string, QueueItem[]> = {};
      for (const [thread, items] of Object.entries(s.queues)) queues[thread] = items.filter((item) => item.id !== itemId);
      ctx.commit({ queues });
    },

    retry: async (engine?: "cloud" | "local"): Promise<void> => {
      const thread = ctx.view().active;
      if (!thread || thread.messages.length < 2) return;
      const lastIndex = thread.messages.length - 1;
      const last = thread.messages[lastIndex];
      const user = thread.messages[lastIndex - 1];
      if (user.role !== "user") return;
      if (last.madeBy !== undefined) {
        const imageEngine = last.imageEngine === "cloud" || engine === "cloud" ? "cloud" : "local";
        await needs.generateImage(user.text, { replaceFrom: lastIndex - 1, engine: imageEngine });
        return;
      }
      await needs.send(user.text, {
        replaceFrom: lastIndex - 1,
        ...(user.attachments ? { attachments: user.attachments } : {}),
        ...(user.quote ? { quote: user.quote } : {}),
        ...(engine ? { engine } : {}),
      });
    },

    runOnCloud,
  };
  return { operations, react: scheduleDispatch } satisfies Slice<typeof operations>;
}
