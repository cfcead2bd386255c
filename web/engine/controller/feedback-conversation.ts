// The conversation text that may go with a rating: the newest messages that fit, as JSON. A long reply is
// cut from its start so that its end, usually what the rating is about, survives.

export const FEEDBACK_CONVERSATION_MAX = 190_000;

export interface ConversationLine {
  role: string;
  text: string;
}

const HIGH_SURROGATE = (unit: number) => unit >= 0xd800 && unit <= 0xdbff;
const LOW_SURROGATE = (unit: number) => unit >= 0xdc00 && unit <= 0xdfff;

/** How many characters JSON.stringify writes for one UTF-16 unit of a string (lone surrogates escaped). */
function escapedUnits(text: string, i: number): number {
  const unit = text.charCodeAt(i);
  if (unit === 0x22 || unit === 0x5c) return 2;
  if (unit < 0x20) return unit === 0x08 || unit === 0x09 || unit === 0x0a || unit === 0x0c || unit === 0x0d ? 2 : 6;
  if (HIGH_SURROGATE(unit)) return i + 1 < text.length && LOW_SURROGATE(text.charCodeAt(i + 1)) ? 1 : 6;
  if (LOW_SURROGATE(unit)) return i > 0 && HIGH_SURROGATE(text.charCodeAt(i - 1)) ? 1 : 6;
  return 1;
}

/** Where the last `keep` units of the text start, moved forward off the second half of a pair. */
function wholeStart(text: string, keep: number): number {
  let start = Math.max(0, text.length - keep);
  if (start > 0 && start < text.length && LOW_SURROGATE(text.charCodeAt(start)) && HIGH_SURROGATE(text.charCodeAt(start - 1))) start += 1;
  return start;
}

/** The longest end of the text whose JSON string fits in `budget` characters, starting on a whole character. */
function endThatFits(text: string, budget: number): string {
  let used = 0;
  let start = text.length;
  while (start > 0) {
    let from = start - 1;
    if (from > 0 && LOW_SURROGATE(text.charCodeAt(from)) && HIGH_SURROGATE(text.charCodeAt(from - 1))) from -= 1;
    let cost = 0;
    for (let i = from; i < start; i += 1) cost += escapedUnits(text, i);
    if (used + cost > budget) break;
    used += cost;
    start = from;
  }
  return text.slice(start);
}

/**
 * The newest messages whose JSON list fits in `max` characters; when even the newest alone does not fit,
 * the last (max − 64) characters of its text, and when escaping still makes that too long, the longest end
 * of its text that fits.
 */
export function feedbackConversationJson(messages: readonly ConversationLine[], max = FEEDBACK_CONVERSATION_MAX): string {
  const lines = messages.map(({ role, text }) => ({ role, text }));
  if (lines.length === 0) return "[]";
  // Dropping the oldest until the list fits keeps the longest run of newest messages that fits. It is found
  // from the newest backwards with each message's own length ("[" and "]", the messages and the commas
  // between them), so only the messages that are kept, and one more, are measured.
  const lengthOf = (index: number) => JSON.stringify(lines[index]).length;
  let first = lines.length - 1;
  let total = 2 + lengthOf(first);
  while (first > 0) {
    const longer = total + lengthOf(first - 1) + 1;
    if (longer > max) break;
    total = longer;
    first -= 1;
  }
  if (total <= max) return JSON.stringify(lines.slice(first));

  const { role, text } = lines[lines.length - 1];
  const kept = text.slice(wholeStart(text, max - 64));
  const cut = JSON.stringify([{ role, text: kept }]);
  if (cut.length <= max) return cut;
  const frame = JSON.stringify([{ role, text: "" }]).length;
  return JSON.stringify([{ role, text: endThatFits(kept, max - frame) }]);
}
