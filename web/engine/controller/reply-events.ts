// How the tool calls and results of a running turn show on its reply: plan, questions and widgets are the
// app's own tools and change the reply itself; every other tool becomes a step with its output.

import type { Message, Widget } from "@/records/controller-types";
import { IN_APP_TOOL_NAMES } from "@/engine/tools/executors";
import { isWidgetRejected, MAX_WIDGETS_PER_MESSAGE, parseWidgetCall } from "@/engine/tools/widgets";
import type { AgentEvent, ToolStep } from "@/records/agent-types";
import { formatQuestionAnswers, parsePlan, parseQuestions } from "@/engine/tools/questions-and-plan";
import type { QuestionAnswer } from "@/records/reply-cards";
import type { SliceContext } from "./slice";


/** What the events of one reply share. */
export interface ReplyEvents {
  ctx: SliceContext;
  cloud: boolean;
  threadId: string;
  setReply(change: (m: Message) => Message): void;
  /** The widget each show_widget call added (null when none was), waiting for that call's result. */
  widgetCalls: (Widget | null)[];
}

export function applyToolCall(event: Extract<AgentEvent, { type: "tool-call" }>, reply: ReplyEvents): void {
  const { ctx, setReply } = reply;
  const { toolName, input } = event;
  if (toolName === "update_plan") {
    const plan = parsePlan(input);
    if (plan.length > 0) setReply((m) => ({ ...m, plan }));
    return;
  }
  if (toolName === "ask_user") {
    // The local model's questions come through the question bridge of the turn instead.
    if (!reply.cloud) return;
    const asked = parseQuestions(input);
    if (asked.length === 0) return;
    setReply((m) => ({ ...m, askedQuestions: asked.length }));
    const threadId = reply.threadId;
    const resolve = (answers: QuestionAnswer[] | null) => {
      const text = answers
        ? formatQuestionAnswers(asked, answers)
        : `I'll skip ${asked.length > 1 ? "those questions" : "that question"}. Go with your best judgment and tell me what you assumed.`;
      ctx.commit({ nextMessage: { threadId, text } });
    };
    ctx.commit({ question: { threadId, questions: asked, resolve } });
    return;
  }
  if (toolName === "show_widget") {
    const widget = parseWidgetCall(input);
    let added: Widget | null = null;
    setReply((m) => {
      const widgets = m.widgets ?? [];
      if (!widget || widgets.length >= MAX_WIDGETS_PER_MESSAGE) return m;
      // One object whatever number of times the change runs: its refusal removes it by identity.
      added ??= { ...widget, textAt: m.text.length };
      return { ...m, widgets: [...widgets, added] };
    });
    reply.widgetCalls.push(added);
    return;
  }
  if (IN_APP_TOOL_NAMES.has(toolName)) return;
  const startedAt = event.startedAt ?? ctx.deps.now();
  setReply((m) => ({ ...m, tools: [...(m.tools ?? []), { name: toolName, input, startedAt, textAt: m.text.length } satisfies ToolStep] }));
}

export function applyToolResult(event: Extract<AgentEvent, { type: "tool-result" }>, reply: ReplyEvents): void {
  const { setReply } = reply;
  const { toolName, output } = event;
  if (toolName === "show_widget") {
    const added = reply.widgetCalls.shift();
    if (added && isWidgetRejected(output)) {
      setReply((m) => ({ ...m, widgets: (m.widgets ?? []).filter((w) => w !== added) }));
    }
    return;
  }
  if (IN_APP_TOOL_NAMES.has(toolName)) return;
  setReply((m) => {
    const tools = m.tools ?? [];
    const index = tools.findIndex((step) => step.name === toolName && step.output === undefined);
    if (index < 0) return m;
    const next = [...tools];
    const endedAt = event.endedAt ?? reply.ctx.deps.now();
    next[index] = { ...tools[index], output: typeof output === "string" ? output : JSON.stringify(output), endedAt };
    return { ...m, tools: next };
  });
}

/** The sentence of a reply that ended without anything to show and without an error. */
export const NO_ANSWER_TEXT = "The model ended its turn without an answer. Try again.";

/** How a reply that has nothing to show ended: stopped by the user, or failed with the turn's sentence. */
export type ReplyEnding = { stopped: true } | { failed: string };

/**
 * A reply that ended with nothing to show keeps how it ended, so it never reads as still thinking, also once
 * the app has been closed and opened again. A reply with text, steps, a plan, questions or widgets is left.
 */
export function markEmptyEnd(message: Message, ending: ReplyEnding): Message {
  const shows =
    message.text.trim() !== "" ||
    (message.tools?.length ?? 0) > 0 ||
    (message.widgets?.length ?? 0) > 0 ||
    (message.plan?.length ?? 0) > 0 ||
    (message.askedQuestions ?? 0) > 0;
  return shows ? message : { ...message, ...ending };
}
