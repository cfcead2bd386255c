// A deterministic scripted model that tests steer. Tests queue replies; each request to the model takes the
// first queued reply whose `match` (if any) occurs in the request's last user message. Without one, the
// model answers "Stand-in reply: " followed by that message.
//
// A reply (every field optional):
//   match      text that the last user message must contain for this reply to be used
//   text       the reply text, streamed word by word (or in pieces of `chunk` characters)
//   chunk      piece size for `text`
//   chunks     the text as these exact pieces, in place of `text`
//   toolCalls  [{name, input?, id?}] tool calls made after the text
//   error      an error message ending the reply (after any text)
//   status     an HTTP status other than 200: the request fails with `body` (text, or JSON when an object)
//   body       the failure body for `status`
//   delayMs    a pause before the answer starts and between its pieces
//   events     the exact stream: objects are sent as event lines, strings as raw lines (for broken lines)

/** Splits a reply into the pieces it is streamed in. */
export function textPieces(reply) {
  if (Array.isArray(reply.chunks)) return reply.chunks.map(String);
  const text = typeof reply.text === "string" ? reply.text : "";
  if (text === "") return [];
  if (Number.isSafeInteger(reply.chunk) && reply.chunk > 0) {
    const pieces = [];
    for (let i = 0; i < text.length; i += reply.chunk) pieces.push(text.slice(i, i + reply.chunk));
    return pieces;
  }
  return text.match(/\S+\s*|\s+/g) ?? [];
}

export function lastUserText(messages) {
  if (!Array.isArray(messages)) return "";
  for (let i = messages.length - 1; i >= 0; i -= 1) {
    const message = messages[i];
    if (message?.role !== "user") continue;
    if (typeof message.content === "string") return message.content;
    if (Array.isArray(message.content)) {
      return message.content.filter((part) => part?.type === "text").map((part) => part.text).join(" ");
    }
  }
  return "";
}

export function createScriptedModel() {
  let queue = [];
  return {
    enqueue(replies) {
      if (!Array.isArray(replies)) throw new Error("replies must be a list");
      for (const reply of replies) {
        if (reply === null || typeof reply !== "object" || Array.isArray(reply)) throw new Error("each reply must be an object");
      }
      queue.push(...replies);
    },
    reset() {
      queue = [];
    },
    pending: () => queue.length,
    /** Takes the reply for a request whose last user message is `userText`. */
    take(userText) {
      const index = queue.findIndex((reply) => typeof reply.match !== "string" || userText.includes(reply.match));
      if (index === -1) return { text: `Stand-in reply: ${userText}` };
      return queue.splice(index, 1)[0];
    },
  };
}

/** The cloud chat events of a reply, in order (without the final "done" when the reply fails). */
export function cloudEvents(reply) {
  if (Array.isArray(reply.events)) return reply.events;
  const events = textPieces(reply).map((delta) => ({ type: "text-delta", delta }));
  (reply.toolCalls ?? []).forEach((call, position) => {
    events.push({ type: "tool-call", toolName: call.name, input: call.input ?? {}, ...(call.id === null ? {} : { toolCallId: call.id ?? `tc_${position + 1}` }) });
  });
  if (typeof reply.error === "string") events.push({ type: "error", message: reply.error });
  else events.push({ type: "done" });
  return events;
}

/** The whole text of a reply, for callers that do not stream (cloud task runs). */
export function replyText(reply) {
  return textPieces(reply).join("");
}
