import { describe, expect, it } from "vitest";
import { clockFor } from "./clock";
import {
  factSourceLabel,
  isGroundedInUserText,
  isKeepableFact,
  memoryPrompt,
  readMemoryDecision,
  savedToMemoryNotice,
  type MemoryFact,
} from "./memory-facts";

describe("facts worth keeping", () => {
  it.each([
    ["Lives in Porto", true],
    ["Works as a nurse in Leeds", true],
    ["User asked about the weather", false],
    ["The user is curious about boats", false],
    ["User greeted the assistant", false],
    ["Prefers tea?", false],
    ["Prefers tea?  ", false],
    ["ok", false],
    ["Said thank you", false],
    ["Has a dentist appointment today", false],
    ["Is busy right now with work", false],
    ["The user typed hello", false],
    ["The user typed thanks!!", false],
    ["Talks to the chatbot daily", false],
    ["Is a sailor" + " ".repeat(3), true],
    ["a".repeat(100) + " " + "b".repeat(100), false],
    ["a".repeat(99) + " " + "b".repeat(100), true],
  ])("%j → %s", (fact, keep) => {
    expect(isKeepableFact(fact)).toBe(keep);
  });

  it("stays fast on a long hostile text", () => {
    const hostile = "abcd ".repeat(100_000) + "?!";
    const started = performance.now();
    expect(isKeepableFact(hostile)).toBe(false);
    expect(isGroundedInUserText(hostile, hostile)).toBe(true);
    expect(performance.now() - started).toBeLessThan(2000);
  });
});

describe("facts grounded in what the user wrote", () => {
  it.each([
    ["Lives in Porto", "I moved to Porto last year", true],
    ["Lives in Porto", "hello", false],
    ["Lives in Porto", "   ", false],
    // "lives" alone is a filler word and grounds nothing.
    ["Lives with family", "she lives far away", false],
    ["Works at Siemens", "I work for SIEMENS now", true],
    ["Has two daughters", "my daughter turned five", true],
  ])("%j after %j → %s", (fact, user, grounded) => {
    expect(isGroundedInUserText(fact, user)).toBe(grounded);
  });
});

describe("memory decision reader", () => {
  it.each([
    ['{"save": true, "fact": "Lives in Porto"}', { save: true, fact: "Lives in Porto" }],
    ['{"save": "yes", "fact": "Lives in Porto"}', { save: false }],
    ['{"save": true, "fact": ""}', { save: true }],
    ['{"save": true, "fact": 7}', { save: true }],
    ["no json here", { save: false }],
    ['{"save": true', { save: false }],
    ['{"save": false, "deleteIds": ["mem_1", 2]}', { save: false, deleteIds: ["mem_1"] }],
  ])("%s", (answer, decision) => {
    expect(readMemoryDecision(answer)).toEqual(decision);
  });
});

describe("memory prompt", () => {
  const facts: MemoryFact[] = [
    { id: "mem_a", text: "Lives in Porto", enabled: true },
    { id: "mem_b", text: "Old fact", enabled: false },
  ];

  it("lists the enabled facts and leaves out an empty user message", () => {
    const at = new Date(Date.UTC(2026, 0, 15, 9, 30));
    const withUser = memoryPrompt("I am a nurse", "Nice!", facts, at, "UTC");
    expect(withUser.user[0]).toBe(
      `Date: ${clockFor(at, "UTC").dateHuman}\n\nExisting facts: [{"id":"mem_a","fact":"Lives in Porto"}]\n\nUser message:\nI am a nurse\n\nAssistant reply:\nNice!`,
    );
    expect(memoryPrompt("", "Nice!", [], at, "UTC").user[0]).not.toContain("User message:");
    expect(withUser.system[0]).toContain('Schema:\n{"type":"object","properties":{"save":{"type":"boolean"');
  });
});

describe("fact labels", () => {
  const threads = [{ id: "thr_1", title: "Moving house", messages: [{ id: "msg_1" }] }];
  it.each([
    [undefined, undefined],
    [{ threadId: "thr_1", messageId: "msg_1" }, { threadId: "thr_1", text: "From “Moving house”", available: true }],
    [{ threadId: "thr_1", messageId: "msg_gone" }, { threadId: "thr_1", text: "From a chat that was deleted", available: false }],
    [{ threadId: "thr_gone", messageId: "msg_1" }, { threadId: "thr_gone", text: "From a chat that was deleted", available: false }],
  ])("source %j", (source, label) => {
    expect(factSourceLabel({ id: "mem_1", text: "x", enabled: true, ...(source ? { source } : {}) }, threads)).toEqual(label);
  });

  it("says what was saved", () => {
    expect(savedToMemoryNotice("Lives in Porto")).toBe("Saved to memory: “Lives in Porto”");
  });
});
