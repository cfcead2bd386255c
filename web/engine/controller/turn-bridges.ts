// The bridges a turn hands the agent loop: the approval gate with its rules and action log, and the
// question cards of the local model.

import { addActionLogEntry, type ActionRecord, type ApprovalHooks } from "@/engine/tools/approvals";
import type { Question, QuestionAnswer } from "@/records/reply-cards";
import { makeId } from "@/records/ids";
import type { SliceContext } from "./slice";
import type { PendingQuestionRecord, TaskRunHooks } from "./store-types";

export function approvalBridge(ctx: SliceContext, signal: AbortSignal, task: TaskRunHooks | undefined): ApprovalHooks {
  const now = ctx.deps.now;
  return {
    request: async (card) => {
      const asked = { ...card, source: task ? ("task" as const) : card.source };
      task?.waiting(asked.summary);
      const choice = await ctx.turn.approvals.request(asked, signal);
      task?.waiting(null);
      return choice;
    },
    // Read at each call, so a rule added during the turn applies to the rest of it.
    rules: () => ctx.state().settings.approvalRules,
    record: (entry: ActionRecord) =>
      ctx.update((st) => ({ actions: addActionLogEntry(st.actions, { ...entry, id: makeId("act"), at: now() }) })),
    remember: (tool) =>
      ctx.update((st) => ({
        settings: st.settings.approvalRules.some((rule) => rule.tool === tool)
          ? st.settings
          : { ...st.settings, approvalRules: [...st.settings.approvalRules, { tool, createdAt: now() }] },
      })),
  };
}

/**
 * A question the local model asks is a tool call inside this turn: when the turn is aborted other than by
 * stop (private mode switched, moved to the cloud), it goes as skipped, or the turn would wait on it for
 * ever and its card would hold the queue back. The calls of one model step may run together while one
 * card shows at a time, so they take turns: a second question replacing the first would leave the first
 * call unanswered.
 */
export function questionBridge(
  ctx: SliceContext,
  threadId: string,
  signal: AbortSignal,
  answerQuestion: (answers: QuestionAnswer[] | null) => void,
) {
  let asking: Promise<unknown> = Promise.resolve();
  const askOne = (asked: Question[]) =>
    new Promise<QuestionAnswer[] | null>((resolve) => {
      if (signal.aborted) return resolve(null);
      const record: PendingQuestionRecord = {
        threadId,
        questions: asked,
        resolve: (answers) => {
          signal.removeEventListener("abort", onAbort);
          resolve(answers);
        },
      };
      const onAbort = () => {
        if (ctx.state().question === record) answerQuestion(null);
        else record.resolve(null);
      };
      signal.addEventListener("abort", onAbort, { once: true });
      ctx.commit({ question: record });
    });
  return {
    ask: (asked: Question[]) => {
      const answered = asking.then(() => askOne(asked));
      asking = answered.catch(() => undefined);
      return answered;
    },
  };
}
