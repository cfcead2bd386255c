// The cloud's scripted model, steered by tests. It reads the same script as the chat server stand-in (see
// ../llama-server for the whole format): each request takes the first reply whose `match` holds and that has
// uses left (`times`), and without one the answer is "Stand-in reply: " followed by the last user message.
// The fields used here: match, times, text, chunk, chunks, toolCalls [{name, input?, id?}], error, status,
// body, delayMs, cutAfter. Two more shape the cloud chat stream itself:
//   events          the exact stream: objects are sent as event lines, texts as raw lines (broken lines)
//   noFinalNewline  the last line goes out without its line break
// A tool call without an id gets "tc_" and its position from 1; `id: null` sends none.
//
// A cloud chat request is matched as the chat server would match it: the cloud body's tool names stand for
// the offered tools, and there are no system messages.

import { lastUserText, requestMatcher, textPieces } from "../scripted-model/messages.mjs";
import { createScript, replyProblem } from "../scripted-model/script.mjs";

function asChatServerRequest(body) {
  const tools = Array.isArray(body?.tools) ? body.tools.filter((name) => typeof name === "string") : [];
  return { stream: true, messages: Array.isArray(body?.messages) ? body.messages : [], tools: tools.map((name) => ({ type: "function", function: { name } })) };
}

export function createScriptedModel() {
  const script = createScript();
  return {
    /** Appends replies; throws a sentence naming the first bad one. */
    enqueue(replies) {
      if (!Array.isArray(replies)) throw new Error("replies must be a list");
      for (const [index, reply] of replies.entries()) {
        const problem = replyProblem(reply);
        if (problem) throw new Error(`replies[${index}]: ${problem}`);
      }
      script.append(replies);
    },
    reset: () => script.reset(),
    pending: () => script.pending().length,
    /** Takes the reply for a cloud chat request body ({messages, tools?}). */
    take(body) {
      const reply = script.take(requestMatcher(asChatServerRequest(body)));
      return reply ?? { text: `Stand-in reply: ${lastUserText(body?.messages)}` };
    },
  };
}

/** The cloud chat events of a reply, in order (an "error" event in place of "done" when it fails). */
export function cloudEvents(reply) {
  if (Array.isArray(reply.events)) return reply.events;
  const events = textPieces(reply).map((delta) => ({ type: "text-delta", delta }));
  (reply.toolCalls ?? []).forEach((call, position) => {
    const id = call.id === null ? {} : { toolCallId: call.id ?? `tc_${position + 1}` };
    events.push({ type: "tool-call", toolName: call.name, input: call.input ?? {}, ...id });
  });
  events.push(typeof reply.error === "string" ? { type: "error", message: reply.error } : { type: "done" });
  return events;
}

/** The whole text of a reply, for callers that do not stream (cloud task runs). */
export function replyText(reply) {
  return textPieces(reply).join("");
}
