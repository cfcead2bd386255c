// Which actions a message offers and when its bar shows, the reasons and report kinds that feedback
// carries, and when to ask for a rating of the whole chat.

import type { Message } from "@/records/controller-types";
import { cutUnits } from "@/records/text-cut";

export type MessageActionId = "copy" | "read-aloud" | "good" | "bad" | "retry" | "edit";
export type MessageActionIcon = "copy" | "play" | "thumbs-up" | "thumbs-down" | "rotate-ccw" | "pencil";

export interface MessageAction {
  id: MessageActionId;
  icon: MessageActionIcon;
  tooltip: string;
  ariaLabel: string;
  ariaPressed?: boolean;
}

export type ActionVisibility = "hidden" | "always" | "hover";

export interface MessageActionsInput {
  role: "user" | "assistant";
  isLatestExchange: boolean;
  streaming: boolean;
  voiceAvailable: boolean;
  feedback: unknown;
}

const COPY: MessageAction = { id: "copy", icon: "copy", tooltip: "Copy", ariaLabel: "Copy message" };
const READ_ALOUD: MessageAction = { id: "read-aloud", icon: "play", tooltip: "Read aloud", ariaLabel: "Read this response aloud" };
const RETRY: MessageAction = { id: "retry", icon: "rotate-ccw", tooltip: "Retry with the current model", ariaLabel: "Retry this response" };
const EDIT: MessageAction = { id: "edit", icon: "pencil", tooltip: "Edit and resend", ariaLabel: "Edit this message" };

export function messageActions(input: MessageActionsInput): { visibility: ActionVisibility; actions: MessageAction[] } {
  if (input.streaming) return { visibility: "hidden", actions: [] };
  const visibility = input.isLatestExchange ? "always" : "hover";
  if (input.role === "user") return { visibility, actions: input.isLatestExchange ? [COPY, EDIT] : [COPY] };
  const actions: MessageAction[] = [COPY];
  if (input.voiceAvailable) actions.push(READ_ALOUD);
  actions.push(
    { id: "good", icon: "thumbs-up", tooltip: "Good response", ariaLabel: "Mark this response as good", ariaPressed: input.feedback === "good" },
    { id: "bad", icon: "thumbs-down", tooltip: "Bad response", ariaLabel: "Mark this response as bad", ariaPressed: input.feedback === "bad" },
  );
  if (input.isLatestExchange) actions.push(RETRY);
  return { visibility, actions };
}

export const FEEDBACK_REASONS = [
  { id: "incorrect", label: "Incorrect or incomplete" },
  { id: "instructions", label: "Didn't follow instructions" },
  { id: "not-helpful", label: "Not helpful" },
  { id: "tool-problem", label: "Tool or connector problem" },
  { id: "unsafe", label: "Unsafe or offensive" },
  { id: "other", label: "Other" },
] as const;

export const REPORT_KINDS = [
  { id: "bug", label: "Bug report", hint: "What happened, and what did you expect? Steps to reproduce help." },
  { id: "suggestion", label: "Suggestion", hint: "How could something we already have be better?" },
  { id: "feature", label: "Feature request", hint: "What would you like Morvo AI to do that it can't yet?" },
  { id: "feedback", label: "General feedback", hint: "Tell us what's working and what isn't." },
] as const;

export const REPORT_MIN_CHARS = 10;
export const REPORT_MAX_CHARS = 4000;
export const FEEDBACK_COMMENT_MAX = 4000;
export const CHAT_RATING_MIN_REPLIES = 3;

/** The trimmed report text when it is long enough and not too long, else undefined. */
export function validReportText(text: string): string | undefined {
  const trimmed = text.trim();
  return trimmed.length >= REPORT_MIN_CHARS && trimmed.length <= REPORT_MAX_CHARS ? trimmed : undefined;
}

export function shouldAskChatRating(input: { messages: readonly Pick<Message, "role">[]; sessionFeedback: unknown; streaming: boolean }): boolean {
  if (input.streaming) return false;
  if (input.sessionFeedback !== undefined && input.sessionFeedback !== null && input.sessionFeedback !== "") return false;
  return input.messages.filter((message) => message.role === "assistant").length >= CHAT_RATING_MIN_REPLIES;
}

/** A comment typed or pasted beyond the field's bound is cut there, never inside a character. */
export const boundComment = (text: string) => cutUnits(text, FEEDBACK_COMMENT_MAX);
