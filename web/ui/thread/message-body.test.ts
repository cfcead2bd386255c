import { describe, expect, it } from "vitest";
import type { Message } from "@/records/controller-types";
import { messageBody, replyParts, replyText, type BodyContext } from "./message-body";

const idle: BodyContext = { live: false, approvalPending: false, questionPending: false };
const live = (more: Partial<BodyContext> = {}): BodyContext => ({ ...idle, live: true, ...more });
const assistant = (more: Partial<Message>): Message => ({ id: "msg_1", role: "assistant", text: "", createdAt: 0, ...more });

describe("which body a message shows", () => {
  it.each<[string, Message, BodyContext, ReturnType<typeof messageBody>]>([
    ["a user message", { id: "m", role: "user", text: "hi", createdAt: 0 }, idle, { kind: "user-bubble" }],
    ["a user message with a quote", { id: "m", role: "user", text: "> a\n\nb", createdAt: 0, quote: { text: "a" } }, idle, { kind: "user-quoted" }],
    ["an image reply", assistant({ text: "made", images: ["blob_1"] }), idle, { kind: "none" }],
    ["an image reply from the phone's copy", assistant({ imageData: ["data:image/png;base64,AA"] }), idle, { kind: "none" }],
    ["an image handoff at work", assistant({ handoff: { status: "working", kind: "image" } }), idle, { kind: "handoff-working", text: "Creating image for your iPhone… about 30 seconds" }],
    ["a chat handoff at work", assistant({ handoff: { status: "working", kind: "chat" } }), idle, { kind: "handoff-working", text: "Answering for your iPhone…" }],
    ["a waiting handoff", assistant({ handoff: { status: "waiting" } }), idle, { kind: "handoff-status" }],
    ["a finished handoff with text", assistant({ text: "Answer", handoff: { status: "done" } }), idle, { kind: "reply" }],
    ["one question asked", assistant({ askedQuestions: 1 }), idle, { kind: "asked", text: "Asked you a question" }],
    ["three questions asked", assistant({ askedQuestions: 3 }), idle, { kind: "asked", text: "Asked you 3 questions" }],
    ["questions asked while live", assistant({ askedQuestions: 2 }), live({ questionPending: true }), { kind: "status", text: "Waiting for your answer…" }],
    ["a reply with text", assistant({ text: "Hello" }), idle, { kind: "reply" }],
    ["widgets without text", assistant({ widgets: [{ title: "w", html: "<p>" }] }), idle, { kind: "none" }],
    ["an image being made", assistant({ madeBy: "FLUX.2 Klein 4B" }), live(), { kind: "status", text: "Creating image… about 30 seconds" }],
    ["live while an approval waits", assistant({}), live({ approvalPending: true }), { kind: "status", text: "Awaiting user input…" }],
    ["live while nothing waits", assistant({ text: "  " }), live(), { kind: "status", text: "Thinking…" }],
    ["an approval pending for an older message", assistant({}), { ...idle, approvalPending: true }, { kind: "ended", text: "No answer." }],
    ["a reply stopped before any answer", assistant({ stopped: true }), idle, { kind: "ended", text: "Stopped." }],
    ["a reply that failed before any answer", assistant({ failed: "The server is down." }), idle, { kind: "ended", text: "Couldn't answer. The server is down." }],
    ["an empty reply left by an app that closed while it streamed", assistant({}), idle, { kind: "ended", text: "No answer." }],
  ])("%s", (_name, message, context, body) => {
    expect(messageBody(message, context)).toEqual(body);
  });
});

describe("the reply as it reads on screen", () => {
  const step = (textAt?: number) => ({ name: "apple_calendar_add", input: {}, startedAt: 0, output: "ok", endedAt: 1, ...(textAt === undefined ? {} : { textAt }) });
  const calendar = "I'll add that to your calendar.";
  it.each<[string, string, ReturnType<typeof step>[], string]>([
    ["text after a step starts a new paragraph", `${calendar}Done: added.`, [step(calendar.length)], `${calendar}\n\nDone: added.`],
    ["spaces at the seam go", `${calendar} Done.`, [step(calendar.length)], `${calendar}\n\nDone.`],
    ["a break the model wrote stays", `${calendar}\nDone.`, [step(calendar.length)], `${calendar}\nDone.`],
    ["two steps at one place make one break", `${calendar}Done.`, [step(calendar.length), step(calendar.length)], `${calendar}\n\nDone.`],
    ["two steps at two places", "A.B.C.", [step(2), step(4)], "A.\n\nB.\n\nC."],
    ["a step before any text leaves it", "Done.", [step(0)], "Done."],
    ["a step after all the text leaves it", calendar, [step(calendar.length)], calendar],
    ["steps that mark nothing leave it", `${calendar}Done.`, [step()], `${calendar}Done.`],
    ["a mark past the text (a cut reply) is ignored", "Short.", [step(99)], "Short."],
  ])("%s", (_name, text, tools, shown) => {
    const message = assistant({ text, tools });
    expect(replyText(message)).toBe(shown);
    expect(message.text).toBe(text);
  });
});

describe("the reply cut where its widgets were shown", () => {
  const widget = (textAt?: number) => ({ title: "Checklist", html: "<p>", ...(textAt === undefined ? {} : { textAt }) });
  const before = "Here is a checklist.";
  const after = "Tick things off as you pack.";
  it.each<[string, Partial<Message>, { text: string; widgets: number[] }[]]>([
    ["text before and after one widget", { text: before + after, widgets: [widget(before.length)] }, [{ text: before, widgets: [0] }, { text: after, widgets: [] }]],
    ["a widget before any text", { text: after, widgets: [widget(0)] }, [{ text: "", widgets: [0] }, { text: after, widgets: [] }]],
    ["a widget after all the text", { text: before, widgets: [widget(before.length)] }, [{ text: before, widgets: [0] }]],
    ["a widget without a mark follows the text", { text: before + after, widgets: [widget()] }, [{ text: before + after, widgets: [0] }]],
    ["a mark past the text follows it", { text: before, widgets: [widget(99)] }, [{ text: before, widgets: [0] }]],
    ["two widgets at two places", { text: "A.B.C.", widgets: [widget(2), widget(4)] }, [{ text: "A.", widgets: [0] }, { text: "B.", widgets: [1] }, { text: "C.", widgets: [] }]],
    [
      "a step's break inside the text after a widget",
      { text: `${before}Packing now.Done.`, widgets: [widget(before.length)], tools: [{ name: "get_current_time", input: {}, startedAt: 0, output: "ok", textAt: before.length + 12 }] },
      [{ text: before, widgets: [0] }, { text: "Packing now.\n\nDone.", widgets: [] }],
    ],
  ])("%s", (_name, more, parts) => {
    expect(replyParts(assistant(more))).toEqual(parts);
  });
});
