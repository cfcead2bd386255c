// Which body a message shows, decided by the first rule that holds.

import type { Message } from "@/records/controller-types";

export type MessageBody =
  | { kind: "user-bubble" }
  | { kind: "user-quoted" }
  | { kind: "none" }
  | { kind: "handoff-working"; text: string }
  | { kind: "handoff-status" }
  | { kind: "asked"; text: string }
  | { kind: "ended"; text: string }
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
  if (!context.live) return { kind: "ended", text: endedText(message) };
  if (context.approvalPending) return { kind: "status", text: "Awaiting user input…" };
  if (context.questionPending) return { kind: "status", text: "Waiting for your answer…" };
  return { kind: "status", text: "Thinking…" };
}

/**
 * A reply that is no longer streaming and has nothing to show: how it ended, as the turn stored it. A reply
 * left empty by an app that closed while it streamed has neither mark.
 */
function endedText(message: Message): string {
  if (typeof message.failed === "string" && message.failed.trim() !== "") return `Couldn't answer. ${message.failed.trim()}`;
  if (message.stopped === true) return "Stopped.";
  return "No answer.";
}

/** Where the text was when a step or a widget came: whole numbers inside the text, in order, each once. */
function cutsInside(marks: readonly unknown[], length: number): number[] {
  return [...new Set(marks)].filter((at): at is number => typeof at === "number" && Number.isInteger(at) && at > 0 && at < length).sort((a, b) => a - b);
}

/**
 * A round of text that follows a tool step was streamed straight on from the text before it ("…your
 * calendar." then "Done: …"), so at each cut the text after it starts a new paragraph.
 */
function withBreaks(text: string, cuts: readonly number[]): string {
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

/** The reply as it reads on screen, a new paragraph where a step marks how much text came before it. The stored text stays as it was streamed. */
export function replyText(message: Message): string {
  const text = message.text;
  return withBreaks(text, cutsInside((message.tools ?? []).map((step) => step.textAt), text.length));
}

/** A stretch of the reply's text and the widgets (by index) shown after it. */
export interface ReplyPart {
  text: string;
  widgets: number[];
}

/**
 * The reply cut where its widgets were shown, so text written before a widget reads above it and text
 * written after it below it; each stretch reads as `replyText` does. A widget without a mark (stored before
 * marks were kept, or shown after all the text) follows the last stretch.
 */
export function replyParts(message: Message): ReplyPart[] {
  const text = message.text;
  const widgets = message.widgets ?? [];
  const at = (index: number) => {
    const mark = widgets[index].textAt;
    return typeof mark === "number" && Number.isInteger(mark) && mark >= 0 && mark < text.length ? mark : text.length;
  };
  const stops = [...new Set(widgets.map((_, index) => at(index)))].sort((a, b) => a - b);
  if (!stops.includes(text.length)) stops.push(text.length);
  const stepMarks = (message.tools ?? []).map((step) => step.textAt);
  let from = 0;
  return stops.map((stop) => {
    const piece = text.slice(from, stop);
    const cuts = cutsInside(stepMarks.map((mark) => (typeof mark === "number" ? mark - from : mark)), piece.length);
    const shown = withBreaks(piece, cuts);
    const part = { text: from === 0 ? shown : shown.trimStart(), widgets: widgets.map((_, index) => index).filter((index) => at(index) === stop) };
    from = stop;
    return part;
  });
}
