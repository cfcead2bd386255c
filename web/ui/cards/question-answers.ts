// The answers being assembled on the question card, one per question, as plain values so every rule of
// choosing, "Other" and submitting can be checked without a page.

import type { QuestionAnswer } from "@/records/reply-cards";

export const OTHER_VALUE = "__other__";

export interface AnswerDraft {
  selected: string[];
  other: string;
  otherOn: boolean;
}

export const emptyDraft = (): AnswerDraft => ({ selected: [], other: "", otherOn: false });

/** Ticking or unticking one option of a multiple-choice question. */
export function toggleOption(draft: AnswerDraft, label: string, on: boolean): AnswerDraft {
  const without = draft.selected.filter((l) => l !== label);
  return { ...draft, selected: on ? [...without, label] : without };
}

/** Choosing one value of a single-choice question's radio group, "Other" included. */
export function chooseSingle(draft: AnswerDraft, value: string): AnswerDraft {
  if (value === OTHER_VALUE) return { ...draft, selected: [], otherOn: true };
  return { ...draft, selected: [value], otherOn: false };
}

/** The "Other" button or checkbox. */
export function toggleOther(draft: AnswerDraft, multiSelect: boolean): AnswerDraft {
  const otherOn = !draft.otherOn;
  return { ...draft, otherOn, selected: otherOn && !multiSelect ? [] : draft.selected };
}

/** Typing in the "Other" field turns it on; a single choice then holds only the typed answer. */
export function typeOther(draft: AnswerDraft, text: string, multiSelect: boolean): AnswerDraft {
  return { selected: multiSelect ? draft.selected : [], other: text, otherOn: true };
}

export function isAnswered(draft: AnswerDraft): boolean {
  return draft.selected.length > 0 || (draft.otherOn && draft.other.trim() !== "");
}

/** One entry per question: the answer, or nothing for a question left unanswered. */
export function submittedAnswers(drafts: readonly AnswerDraft[]): (QuestionAnswer | undefined)[] {
  return drafts.map((draft) => {
    if (!isAnswered(draft)) return undefined;
    const other = draft.other.trim();
    return draft.otherOn && other !== "" ? { selected: draft.selected, other } : { selected: draft.selected };
  });
}
