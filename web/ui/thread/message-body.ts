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

/**
 * The reply as it reads on screen. A round of text that follows a tool step was streamed straight on from
 * the text before it ("…your calendar." then "Done: …"), so where a step marks how much text came before
 * it, the text after it starts a new paragraph. The stored text stays as it was streamed.
 */
export function replyText(message: Message): string {
  const text = message.text;
  const cuts = [...new Set((message.tools ?? []).map((step) => step.textAt))]
    .filter((at): at is number => typeof at === "number" && Number.isInteger(at) && at > 0 && at < text.length)
    .sort((a, b) => a - b);
  if (cuts.length === 0) return text;
  let out = "";
  let from = 0;
  for (const at of cuts) {
    out += text.slice(from, at);
    from = at;
    // A break the model already wrote stays as it is.
    if (/\n\s*$/.test(out) || /^\s*\n/.test(text.slice(at))) continue;
    out = out.replace(/[ \t]+$/, "") + "\n\n";
    while (text[from] === " " || text[from] === "\t") from++;
  }
  return out + text.slice(from);
}
