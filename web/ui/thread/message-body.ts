// Which body a message shows, decided by the first rule that holds.

import type { Message } from "@/records/controller-types";

export type MessageBody =
  | { kind: "user-bubble" }
  | { kind: "user-quoted" }
  | { kind: "none" }
  | { kind: "handoff-working"; text: string }
  | { kind: "handoff-status" }
  | { kind: "asked"; text: string }
  | { kind: "reply" }
  | { kind: "status"; text: string };

export interface BodyContext {
  live: boolean;
  approvalPending: boolean;
  questionPending: boolean;
}

const isBlank = (text: string) => text.trim() === "";

function handoffOf(message: Message): { status?: unknown; kind?: unknown } | null {
  const handoff = message.handoff;
  return handoff !== null && typeof handoff === "object" ? (handoff as { status?: unknown; kind?: unknown }) : null;
}

export function hasImages(message: Message): boolean {
  const imageData = message.imageData;
  return (message.images?.length ?? 0) > 0 || (Array.isArray(imageData) && imageData.length > 0);
}

export function messageBody(message: Message, context: BodyContext): MessageBody {
  if (message.role === "user") return message.quote ? { kind: "user-quoted" } : { kind: "user-bubble" };
  if (hasImages(message)) return { kind: "none" };
  const handoff = handoffOf(message);
  if (handoff && handoff.status !== "done" && message.text === "") {
    if (handoff.status !== "working") return { kind: "handoff-status" };
    return {
      kind: "handoff-working",
      text: handoff.kind === "image" ? "Creating image for your iPhone… about 30 seconds" : "Answering for your iPhone…",
    };
  }
  const asked = message.askedQuestions;
  if (isBlank(message.text) && typeof asked === "number" && asked > 0 && !context.live) {
    return { kind: "asked", text: `Asked you ${asked === 1 ? "a question" : `${asked} questions`}` };
  }
  if (!isBlank(message.text)) return { kind: "reply" };
  if ((message.widgets?.length ?? 0) > 0) return { kind: "none" };
  if (message.madeBy !== undefined) return { kind: "status", text: "Creating image… about 30 seconds" };
  if (context.live && context.approvalPending) return { kind: "status", text: "Awaiting user input…" };
  if (context.live && context.questionPending) return { kind: "status", text: "Waiting for your answer…" };
  return { kind: "status", text: "Thinking…" };
}
