// Voice calls: which chat a call runs in, the local model it needs, the reply to its spoken turns, and its
// turns kept as messages once it ends. While a call runs, chat turns, image requests, the handoff
// dispatcher and sync passes hold back; they all read `voiceThreadId`.

import { chooseVoiceRoute } from "@/models/routing";
import { factsInScope } from "@/engine/prompts/projects";
import type { AgentEvent } from "@/records/agent-types";
import { agentBridge, nativeBridge } from "@/engine/tools/bridges";
import {
  WEAK_DEVICE_VOICE_NOTICE,
  lastVoiceCallOf,
  storeVoiceCall,
  voiceMessages,
  voiceReply,
} from "@/engine/controller/voice-call";
import type { VoiceTurn } from "@/voice/voice-session";
import { VOICE_CHAT_TITLE } from "./collections-slice";
import { makeId } from "@/records/ids";
import type { Slice, SliceContext } from "./slice";
import { emptyThread, findThread, newChatProjectOf, threadChange } from "./threads-slice";
import { approvalBridge } from "./turn-bridges";

export interface VoiceNeeds {
  ensureLocalChatModel(modelId: string): Promise<string | undefined>;
  tokenSource(): () => Promise<string | null>;
}

export function voiceSlice(ctx: SliceContext, needs: VoiceNeeds) {
  const { deps } = ctx;
  // Set in the same moment a call starts, before anything can await, so a second press finds it taken.
  let running: string | null = null;

  // The model a local turn in the call's chat would use.
  const localModel = () => ctx.view().localChatModel;

  const operations = {
    startVoice: (): void => {
      const s = ctx.state();
      if (s.streaming || s.handoffRunning !== null || running !== null || s.isPrivate) return;
      ctx.commit({ lastVoiceCall: null });
      if (chooseVoiceRoute(s.device).kind !== "local-llama-server") {
        ctx.commit({ notice: WEAK_DEVICE_VOICE_NOTICE });
        return;
      }
      let threadId = s.activeId !== null && findThread(s, s.activeId) ? s.activeId : null;
      if (threadId === null) {
        const thread = emptyThread(VOICE_CHAT_TITLE, deps.now(), newChatProjectOf(s));
        threadId = thread.id;
        ctx.update((st) => ({ threads: [thread, ...st.threads], activeId: thread.id }));
      }
      running = threadId;
      ctx.commit({ notice: null, voiceThreadId: threadId });
    },

    prepareVoice: async (): Promise<void> => {
      const sentence = await needs.ensureLocalChatModel(localModel());
      if (sentence !== undefined) throw new Error(sentence);
    },

    replyToVoice: (turns: VoiceTurn[], signal: AbortSignal): AsyncGenerator<AgentEvent> => {
      const s = ctx.state();
      const thread = running !== null ? findThread(s, running) : undefined;
      const project = thread?.projectId ? s.projects.find((p) => p.id === thread.projectId) : undefined;
      return voiceReply({
        settings: s.settings,
        device: s.device,
        modelId: localModel(),
        turns,
        memory: factsInScope(s.memory, project),
        assistantName: s.account.assistantName,
        getToken: needs.tokenSource(),
        approval: approvalBridge(ctx, signal, undefined),
        native: deps.native ?? nativeBridge,
        agent: deps.agent ?? agentBridge,
        signal,
        now: new Date(deps.now()),
        ...(deps.timeZone ? { timeZone: deps.timeZone } : {}),
        ...(deps.fetch ? { fetch: deps.fetch } : {}),
      });
    },

    endVoice: (turns: VoiceTurn[], durationMs: number): void => {
      const threadId = running;
      if (threadId === null) return;
      running = null;
      // A card still on screen belongs to the call's last reply; nothing else runs during a call.
      ctx.turn.approvals.denyAll();
      const messages = voiceMessages(turns, () => makeId("msg", 10));
      const lastVoiceCall = lastVoiceCallOf(threadId, messages, durationMs);
      ctx.update((s) => {
        const ended = { voiceThreadId: null, lastVoiceCall };
        const thread = findThread(s, threadId);
        if (!thread) return ended;
        const stored = storeVoiceCall(thread, messages, durationMs, turns, deps.now());
        if (stored.kind === "unchanged") return ended;
        if (stored.kind === "delete") {
          return { ...ended, threads: s.threads.filter((t) => t.id !== threadId), ...(s.activeId === threadId ? { activeId: null } : {}) };
        }
        return { ...ended, ...threadChange(s, threadId, () => stored.thread) };
      });
    },

    dismissVoiceCall: (): void => ctx.commit({ lastVoiceCall: null }),
  };
  return { operations } satisfies Slice<typeof operations>;
}
