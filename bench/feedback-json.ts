// The conversation text sent with feedback (`feedbackConversationJson`) on a long chat, beside a plain
// peer that writes the same text in the same run: it measures each message's JSON from the newest back
// until the list would pass the maximum, then writes the kept messages with one JSON.stringify. The chat
// (5,000 messages, about 2 MB, with line breaks and quotes that escaping lengthens) is larger than the
// text's maximum, so older messages are dropped; both texts are checked to be identical.
//
//   bench/feedback-json [rounds]        (or: cd web && npx jiti ../bench/feedback-json.ts)

import { FEEDBACK_CONVERSATION_MAX, feedbackConversationJson } from "../web/engine/controller/feedback-conversation";
import { loadAverage } from "./load-average.mjs";

const ROUNDS = Number(process.argv[2] ?? 15);

const LINE = 'A reply with "quotes", a line break\nand some ordinary prose about the weather and the plans. ';
const messages = Array.from({ length: 5000 }, (_, i) => ({
  role: i % 2 === 0 ? "user" : "assistant",
  text: `${i}: ${LINE.repeat(i % 2 === 0 ? 2 : 5)}`.slice(0, i % 2 === 0 ? 160 : 640),
}));
const size = messages.reduce((sum, m) => sum + m.text.length, 0);

/** The newest messages whose JSON list fits in the maximum, written plainly. */
function peerJson(list: typeof messages): string {
  let length = 1;
  let first = list.length;
  while (first > 0) {
    const { role, text } = list[first - 1];
    const next = length + JSON.stringify({ role, text }).length + 1;
    if (next > FEEDBACK_CONVERSATION_MAX) break;
    length = next;
    first -= 1;
  }
  return JSON.stringify(list.slice(first).map(({ role, text }) => ({ role, text })));
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

function time(run: () => string): number {
  const started = performance.now();
  const out = run();
  const took = performance.now() - started;
  if (out.length === 0) throw new Error("nothing produced");
  return took;
}

const ours: number[] = [];
const peer: number[] = [];
// Warm both alike, then alternate so that both see the same machine.
for (let i = 0; i < 3; i++) {
  feedbackConversationJson(messages);
  peerJson(messages);
}
const written = feedbackConversationJson(messages);
if (written !== peerJson(messages)) throw new Error("the peer wrote a different text");
for (let i = 0; i < ROUNDS; i++) {
  if (i % 2 === 0) {
    ours.push(time(() => feedbackConversationJson(messages)));
    peer.push(time(() => peerJson(messages)));
  } else {
    peer.push(time(() => peerJson(messages)));
    ours.push(time(() => feedbackConversationJson(messages)));
  }
}

const a = median(ours);
const b = median(peer);
console.log(`chat: ${messages.length} messages, ${(size / 1e6).toFixed(2)} MB of text; both write the same ${written.length.toLocaleString("en")} characters`);
console.log(`feedbackConversationJson  ${a.toFixed(2)} ms (median of ${ROUNDS}; ${loadAverage()})`);
console.log(`plain peer                ${b.toFixed(2)} ms (${loadAverage()})`);
console.log(`ratio ${(a / b).toFixed(2)} x (target <= 3 x; ${loadAverage()})`);
