// What waits for the user inside a turn: the approval card, the question card, and the log of approved
// actions with the rules that skip the card.

import type { QuestionAnswer } from "@/records/reply-cards";
import type { Slice, SliceContext } from "./slice";

export function approvalsSlice(ctx: SliceContext) {
  ctx.turn.approvals.subscribe((card) => ctx.commit({ pendingApproval: card }));

  const operations = {
    answerApproval: (choice: string): void => ctx.turn.approvals.answer(choice),

    removeApprovalRule: (tool: string): void =>
      ctx.update((s) => ({ settings: { ...s.settings, approvalRules: s.settings.approvalRules.filter((rule) => rule.tool !== tool) } })),

    answerQuestion: (answers: QuestionAnswer[] | null): void => {
      const question = ctx.state().question;
      if (!question) return;
      ctx.commit({ question: null });
      question.resolve(answers);
    },

    clearActions: (): void => ctx.commit({ actions: [] }),
  };
  return { operations } satisfies Slice<typeof operations>;
}
