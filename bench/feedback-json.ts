// The conversation text sent with feedback (`feedbackConversationJson`) on a long chat, beside one plain
// JSON.stringify of the same list in the same run. The chat (5,000 messages, about 2 MB, with line breaks
// and quotes that escaping lengthens) is larger than the text's maximum, so older messages are dropped.
//
//   bench/feedback-json [rounds]        (or: cd web && npx jiti ../bench/feedback-json.ts)

import { feedbackConversationJson } from "../web/engine/controller/feedback-conversation";

const ROUNDS = Number(process.argv[2] ?? 15);

const LINE = 'A reply with "quotes", a line break\nand some ordinary prose about the weather and the plans. ';
const messages = Array.from({ length: 5000 }, (_, i) => ({
  role: i % 2 === 0 ? "user" : "assistant",
  text: `${i}: ${LINE.repeat(i % 2 === 0 ? 2 : 5)}`.slice(0, i % 2 === 0 ? 160 : 640),
}));
const size = messages.reduce((sum, m) => sum + m.text.length, 0);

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
  JSON.stringify(messages.map(({ role, text }) => ({ role, text })));
}
for (let i = 0; i < ROUNDS; i++) {
  ours.push(time(() => feedbackConversationJson(messages)));
  peer.push(time(() => JSON.stringify(messages.map(({ role, text }) => ({ role, text })))));
}

const a = median(ours);
const b = median(peer);
console.log(`chat: ${messages.length} messages, ${(size / 1e6).toFixed(2)} MB of text`);
console.log(`feedbackConversationJson  ${a.toFixed(2)} ms (median of ${ROUNDS})`);
console.log(`JSON.stringify            ${b.toFixed(2)} ms`);
console.log(`ratio ${(a / b).toFixed(2)} x (target <= 3 x)`);
