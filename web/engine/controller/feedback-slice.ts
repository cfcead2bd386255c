// Ratings of replies and chats, feedback and reports sent to the cloud backend, and shared pages: a reply
// with its question, or a whole chat, published at a link anyone can read until the user stops sharing.
// Everything here goes through the signed-in account's backend client, handed in as `cloud`; the views ask
// `feedbackCanSend` whether it can be reached.

import { feedbackConversationJson } from "@/engine/controller/feedback-conversation";
import {
  APP_VERSION,
  CHAT_NOT_FOUND,
  MESSAGE_NOT_FOUND,
  NO_CHAT_OPEN,
  NO_CLOUD_CLIENT,
  shareLink,
  shareTitle,
  type CloudClientLink,
  type FeedbackReport,
  type FeedbackRequest,
  type ShareSummary,
} from "@/engine/controller/feedback";
import type { Message } from "@/records/controller-types";
import type { Slice, SliceContext } from "./slice";
import { threadChange } from "./threads-slice";

export function feedbackSlice(ctx: SliceContext, initial: CloudClientLink = NO_CLOUD_CLIENT) {
  let cloud = initial;

  const activeThread = () => ctx.view().active;

  const share = async (title: string, messages: readonly Message[]): Promise<string> => {
    const kept = messages.filter((m) => (m.role === "user" || m.role === "assistant") && typeof m.text === "string" && m.text.trim() !== "");
    const client = await cloud.client();
    const answer = await client.mutation<{ token?: unknown }>("shares:create", { title: shareTitle(title), messages: kept });
    if (typeof answer?.token !== "string" || answer.token === "") throw new Error("The cloud did not answer with a link.");
    return shareLink(ctx.state().settings.cloudUrl, answer.token);
  };

  const modelIdOf = (message: Message): string => {
    if (typeof message.madeBy === "string" && message.madeBy !== "") return message.madeBy;
    if (message.label === "cloud") return "cloud";
    return ctx.view().localChatModel;
  };

  const operations = {
    /** Hands the store the account's backend client; its readiness is `feedbackCanSend`. */
    setCloudClient: (link: CloudClientLink): void => {
      cloud = link;
      if (ctx.state().feedbackCanSend !== link.ready) ctx.commit({ feedbackCanSend: link.ready });
    },

    setFeedback: (messageId: string, rating: string): void => {
      const thread = activeThread();
      if (!thread) return;
      ctx.update((s) =>
        threadChange(s, thread.id, (t) => ({
          ...t,
          messages: t.messages.map((m) => (m.id === messageId ? { ...m, feedback: m.feedback === rating ? null : rating } : m)),
        })),
      );
    },

    setSessionFeedback: (threadId: string, value: string): void => {
      ctx.update((s) => threadChange(s, threadId, (t) => ({ ...t, sessionFeedback: value })));
    },

    /** True when the backend took the feedback; never throws. */
    sendFeedback: async (request: FeedbackRequest): Promise<boolean> => {
      try {
        const thread = activeThread();
        if (!thread || !cloud.ready) return false;
        const message =
          request.msgId !== undefined ? thread.messages.find((m) => m.id === request.msgId) : thread.messages.findLast((m) => m.role === "assistant");
        const comment = typeof request.comment === "string" ? request.comment.trim() : "";
        const args: Record<string, unknown> = {
          scope: request.scope,
          rating: request.rating,
          modelId: message ? modelIdOf(message) : ctx.view().localChatModel,
          appVersion: APP_VERSION,
        };
        if (request.category) args.category = request.category;
        if (comment !== "") args.comment = comment;
        if (message?.label) args.label = message.label;
        if (request.includeConversation === true) {
          const lines = thread.messages.filter((m) => typeof m.text === "string" && m.text !== "").map((m) => ({ role: m.role, text: m.text }));
          args.conversation = feedbackConversationJson(lines);
        }
        const client = await cloud.client();
        await client.mutation("feedback:submit", args);
        return true;
      } catch (error) {
        ctx.deps.warn("Feedback could not be sent", error);
        return false;
      }
    },

    sendReport: async (report: FeedbackReport): Promise<void> => {
      const client = await cloud.client();
      await client.mutation("feedback:report", {
        kind: report.kind,
        message: report.message,
        contactOk: report.contactOk,
        platform: "macos",
        appVersion: APP_VERSION,
      });
    },

    shareAnswer: async (messageId: string): Promise<string> => {
      const thread = activeThread();
      if (!thread) throw new Error(NO_CHAT_OPEN);
      const index = thread.messages.findIndex((m) => m.id === messageId);
      if (index === -1) throw new Error(MESSAGE_NOT_FOUND);
      const pair = thread.messages.slice(Math.max(0, index - 1), index + 1);
      return share(pair[0].text, pair);
    },

    shareThread: async (threadId: string): Promise<string> => {
      const stored = ctx.state().threads.find((t) => t.id === threadId);
      if (!stored) throw new Error(CHAT_NOT_FOUND);
      return share(stored.title, stored.messages);
    },

    listShares: async (): Promise<ShareSummary[]> => {
      const client = await cloud.client();
      const answer = await client.query<unknown>("shares:listMine", {});
      return Array.isArray(answer) ? (answer as ShareSummary[]) : [];
    },

    revokeShare: async (token: string): Promise<void> => {
      const client = await cloud.client();
      await client.mutation("shares:revoke", { token });
    },
  };

  return { operations } satisfies Slice<typeof operations>;
}
