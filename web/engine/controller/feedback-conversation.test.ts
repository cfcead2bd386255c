import { describe, expect, it } from "vitest";
import { FEEDBACK_CONVERSATION_MAX, feedbackConversationJson, type ConversationLine } from "./feedback-conversation";

const hasLoneSurrogate = (text: string) => /[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/.test(text);

/** The rule read word for word: drop the oldest and serialise again until it fits, then cut the last text. */
function literal(messages: ConversationLine[], max: number): string {
  let list = messages.map(({ role, text }) => ({ role, text }));
  let json = JSON.stringify(list);
  while (json.length > max && list.length > 1) {
    list = list.slice(1);
    json = JSON.stringify(list);
  }
  if (list.length === 1 && json.length > max) {
    return JSON.stringify([{ role: list[0].role, text: list[0].text.slice(list[0].text.length - (max - 64)) }]);
  }
  return json;
}

describe("feedbackConversationJson", () => {
  it("keeps only the newest of three long messages, whole", () => {
    const messages = ["a", "b", "c"].map((letter, i) => ({ role: i % 2 ? "assistant" : "user", text: letter.repeat(100_000) }));
    const parsed = JSON.parse(feedbackConversationJson(messages));
    expect(parsed).toEqual([{ role: "user", text: "c".repeat(100_000) }]);
  });

  it("keeps the last 189,936 characters of one plain reply of 200,000", () => {
    const text = "x".repeat(100_000) + "y".repeat(100_000);
    const json = feedbackConversationJson([{ role: "assistant", text }]);
    const [only] = JSON.parse(json) as ConversationLine[];
    expect(only.text).toBe(text.slice(200_000 - 189_936));
    expect(json.length).toBeLessThanOrEqual(FEEDBACK_CONVERSATION_MAX);
  });

  it.each([
    ["line breaks", "\n"],
    ["quotes", '"'],
    ["control characters", "\u0001"],
  ])("keeps a reply of 200,000 %s within the maximum, as valid JSON ending like the original", (_name, char) => {
    const text = char.repeat(199_999) + "!";
    const json = feedbackConversationJson([{ role: "assistant", text }]);
    expect(json.length).toBeLessThanOrEqual(FEEDBACK_CONVERSATION_MAX);
    const [only] = JSON.parse(json) as ConversationLine[];
    expect(text.endsWith(only.text)).toBe(true);
    // The longest end that fits: one more character would not.
    expect(JSON.stringify([{ role: "assistant", text: text.slice(text.length - only.text.length - 1) }]).length).toBeGreaterThan(FEEDBACK_CONVERSATION_MAX);
  });

  it("never starts the kept text inside an emoji", () => {
    const max = 200;
    const keep = max - 64;
    // The cut falls between the two halves of the emoji before the kept tail, in both steps of the cut.
    for (const tail of ["a".repeat(keep - 1), "\n".repeat(keep - 1)]) {
      const text = "😀".repeat(50) + tail;
      const json = feedbackConversationJson([{ role: "assistant", text }], max);
      const [only] = JSON.parse(json) as ConversationLine[];
      expect(hasLoneSurrogate(only.text)).toBe(false);
      expect(text.endsWith(only.text)).toBe(true);
      expect(json.length).toBeLessThanOrEqual(max);
    }
  });

  it("gives an empty list for no messages and passes roles through", () => {
    expect(feedbackConversationJson([])).toBe("[]");
    expect(JSON.parse(feedbackConversationJson([{ role: "user", text: "hi" }]))).toEqual([{ role: "user", text: "hi" }]);
  });

  it("answers what the literal rule answers on random chats whose messages need no second cut", () => {
    let seed = 7;
    const random = () => ((seed = (seed * 1_103_515_245 + 12_345) % 2 ** 31) / 2 ** 31);
    const alphabet = ["a", "b", " ", "\n", '"', "é", "😀", "\\"];
    for (let round = 0; round < 300; round += 1) {
      const count = 1 + Math.floor(random() * 8);
      const messages = Array.from({ length: count }, (_, i) => ({
        role: i % 2 ? "assistant" : "user",
        text: Array.from({ length: Math.floor(random() * 60) }, () => alphabet[Math.floor(random() * alphabet.length)]).join(""),
      }));
      const max = 80 + Math.floor(random() * 400);
      const expected = literal(messages, max);
      // Where the literal cut stays within the maximum and whole, both agree exactly.
      if (expected.length <= max && !hasLoneSurrogate(JSON.parse(expected).at(-1)?.text ?? "")) {
        expect(feedbackConversationJson(messages, max)).toBe(expected);
      } else {
        expect(feedbackConversationJson(messages, max).length).toBeLessThanOrEqual(max);
      }
    }
  });
});
