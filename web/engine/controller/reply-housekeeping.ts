// What follows a finished local reply on this Mac: a first exchange names its chat, and the memory decision
// may keep one fact from it. Chat turns and replies written for the phone both run it.

import { memoryPass, type MemoryFact } from "@/engine/prompts/memory-facts";
import { titlePass } from "@/engine/prompts/titles";
import type { Message, Settings } from "@/records/controller-types";
import { makeId } from "@/records/ids";
import type { SliceContext } from "./slice";
import { threadChange } from "./threads-slice";

export const NEW_CHAT_TITLE = "New chat";

export interface FinishedReply {
  settings: Settings;
  model: string;
  threadId: string;
  /** The request's user message. */
  userMessage: Message;
  replyText: string;
  history: readonly Message[];
  /** The chat's title when the reply started. */
  titleAtStart: string;
  /** The memory facts in scope, as the reply saw them. */
  facts: readonly MemoryFact[];
  projectId?: string;
  /** The name of every tool the reply called. */
  called: readonly string[];
}

/** Gives a chat still called "New chat" this title; a name the user gave it meanwhile wins. */
export function nameNewChat(ctx: SliceContext, threadId: string, title: string): void {
  ctx.update((s) => threadChange(s, threadId, (t) => (t.title === NEW_CHAT_TITLE ? { ...t, title } : t)));
}

/** Names a new chat and keeps a fact when the model decides so; answers the fact kept. Failures are thrown. */
export async function replyHousekeeping(ctx: SliceContext, reply: FinishedReply): Promise<string | undefined> {
  const { settings, model, threadId, userMessage, replyText } = reply;
  if (reply.titleAtStart === NEW_CHAT_TITLE && reply.history.length === 0) {
    const title = await titlePass(settings, userMessage.text, replyText, model);
    if (title) nameNewChat(ctx, threadId, title);
  }
  const fact = await memoryPass(settings, userMessage.text, replyText, reply.facts, model, reply.called, {
    now: new Date(ctx.deps.now()),
    ...(ctx.deps.timeZone ? { timeZone: ctx.deps.timeZone } : {}),
  });
  if (!fact) return undefined;
  const record: MemoryFact = {
    id: makeId("mem"),
    text: fact,
    enabled: true,
    ...(reply.projectId ? { projectId: reply.projectId } : {}),
    source: { threadId, messageId: userMessage.id },
  };
  ctx.update((s) => ({ memory: [...s.memory, record] }));
  return fact;
}
