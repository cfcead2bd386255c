// Readers for the two in-app tools whose input the page itself interprets. Model input is untrusted in
// shape as well as content, so every field is checked and cut before it reaches a card.

import { cutUnits } from "@/records/text-cut";
import type { PlanItem, PlanStatus, Question, QuestionAnswer, QuestionOption } from "@/records/reply-cards";

export const QUESTION_PLAN_GUIDANCE: readonly string[] = [
  "When a request is ambiguous in a way that changes the result, call ask_user with the choices instead of guessing; otherwise just answer.",
  "For work that needs three or more tool calls, call update_plan first with the steps, and again as each step finishes.",
];

const MAX_QUESTIONS = 4;
const MAX_OPTIONS = 4;
const MAX_PLAN_ITEMS = 10;

/** The trimmed text cut to `max` code units, or nothing when `value` is not a string with content. */
export function clipText(value: unknown, max: number): string | undefined {
  if (typeof value !== "string") return undefined;
  const trimmed = value.trim();
  return trimmed === "" ? undefined : cutUnits(trimmed, max);
}

function field(value: unknown, key: string): unknown {
  return value !== null && typeof value === "object" ? (value as Record<string, unknown>)[key] : undefined;
}

function readOptions(raw: unknown): QuestionOption[] {
  const kept: QuestionOption[] = [];
  const seen = new Set<string>();
  if (!Array.isArray(raw)) return kept;
  for (const entry of raw) {
    if (kept.length >= MAX_OPTIONS) break;
    const option = typeof entry === "string" ? { label: entry } : entry;
    const label = clipText(field(option, "label"), 60);
    if (label === undefined) continue;
    const key = label.toLowerCase();
    // The card always offers its own free-text "Other", so a model-written one would be a duplicate.
    if (key === "other" || seen.has(key)) continue;
    seen.add(key);
    const description = clipText(field(option, "description"), 200);
    kept.push(description === undefined ? { label } : { label, description });
  }
  return kept;
}

export function parseQuestions(input: unknown): Question[] {
  const raw = field(input, "questions");
  if (!Array.isArray(raw)) return [];
  const questions: Question[] = [];
  for (const entry of raw.slice(0, MAX_QUESTIONS)) {
    const text = clipText(field(entry, "question"), 300);
    const options = readOptions(field(entry, "options"));
    if (text === undefined || options.length < 2) continue;
    const question: Question = { question: text, multiSelect: field(entry, "multiSelect") === true, options };
    const header = clipText(field(entry, "header"), 24);
    if (header !== undefined) question.header = header;
    questions.push(question);
  }
  return questions;
}

export function formatQuestionAnswers(questions: Question[], answers: QuestionAnswer[] | null | undefined): string {
  if (!answers) {
    return "The user skipped these questions. Continue with your best judgment and say what you assumed.";
  }
  return questions
    .map((question, i) => {
      const answer = answers[i];
      const parts = [...(answer?.selected ?? [])];
      const other = answer?.other?.trim();
      if (other) parts.push(`Other: ${other}`);
      return `${question.question}\n→ ${parts.length > 0 ? parts.join("; ") : "(no answer)"}`;
    })
    .join("\n\n");
}

export function parsePlan(input: unknown): PlanItem[] {
  const raw = field(input, "items");
  if (!Array.isArray(raw)) return [];
  const items: PlanItem[] = [];
  let inProgressTaken = false;
  for (const entry of raw.slice(0, MAX_PLAN_ITEMS)) {
    const given = field(entry, "status");
    let status: PlanStatus = given === "completed" || given === "in_progress" ? given : "pending";
    // The one in-progress place goes to the first entry that asks for it, even one dropped below for
    // having no text: a later step must not look started when the model meant an earlier one.
    if (status === "in_progress") {
      if (inProgressTaken) status = "pending";
      inProgressTaken = true;
    }
    const content = clipText(field(entry, "content"), 120);
    if (content !== undefined) items.push({ content, status });
  }
  return items;
}
