import { describe, expect, it } from "vitest";
import { FEEDBACK_REASONS, messageActions, REPORT_KINDS, shouldAskChatRating, validReportText, type MessageActionsInput } from "./message-actions";

const base: MessageActionsInput = { role: "assistant", isLatestExchange: true, streaming: false, voiceAvailable: true, feedback: null };

describe("messageActions", () => {
  it.each<[string, Partial<MessageActionsInput>, string, string[]]>([
    ["latest reply", {}, "always", ["copy", "read-aloud", "good", "bad", "retry"]],
    ["older reply", { isLatestExchange: false }, "hover", ["copy", "read-aloud", "good", "bad"]],
    ["reply without voices", { voiceAvailable: false }, "always", ["copy", "good", "bad", "retry"]],
    ["streaming reply", { streaming: true }, "hidden", []],
    ["latest question", { role: "user" }, "always", ["copy", "edit"]],
    ["older question", { role: "user", isLatestExchange: false }, "hover", ["copy"]],
    ["older question without voices", { role: "user", isLatestExchange: false, voiceAvailable: false }, "hover", ["copy"]],
    ["streaming question", { role: "user", streaming: true }, "hidden", []],
  ])("%s", (_name, input, visibility, ids) => {
    const answer = messageActions({ ...base, ...input });
    expect(answer.visibility).toBe(visibility);
    expect(answer.actions.map((a) => a.id)).toEqual(ids);
  });

  it.each([
    [null, false, false],
    ["good", true, false],
    ["bad", false, true],
  ])("presses the thumb of the feedback %s", (feedback, good, bad) => {
    const actions = messageActions({ ...base, feedback }).actions;
    expect(actions.find((a) => a.id === "good")?.ariaPressed).toBe(good);
    expect(actions.find((a) => a.id === "bad")?.ariaPressed).toBe(bad);
  });

  it("carries the tooltips and accessible names", () => {
    const texts = messageActions(base).actions.map((a) => [a.tooltip, a.ariaLabel]);
    expect(texts).toEqual([
      ["Copy", "Copy message"],
      ["Read aloud", "Read this response aloud"],
      ["Good response", "Mark this response as good"],
      ["Bad response", "Mark this response as bad"],
      ["Retry with the current model", "Retry this response"],
    ]);
    expect(messageActions({ ...base, role: "user" }).actions[1]).toMatchObject({ tooltip: "Edit and resend", ariaLabel: "Edit this message" });
  });
});

describe("shouldAskChatRating", () => {
  const replies = (n: number) => Array.from({ length: n }, () => [{ role: "user" as const }, { role: "assistant" as const }]).flat();
  it.each<[string, number, unknown, boolean, boolean]>([
    ["two replies", 2, undefined, false, false],
    ["three replies", 3, undefined, false, true],
    ["three replies while streaming", 3, undefined, true, false],
    ["rated", 4, "good", false, false],
    ["dismissed", 4, "dismissed", false, false],
    ["null rating", 3, null, false, true],
  ])("%s", (_name, count, sessionFeedback, streaming, expected) => {
    expect(shouldAskChatRating({ messages: replies(count), sessionFeedback, streaming })).toBe(expected);
  });
});

describe("validReportText", () => {
  it.each<[string, string, string | undefined]>([
    ["nine characters with spaces", "  123456789  ", undefined],
    ["ten characters", "1234567890", "1234567890"],
    ["ten characters trimmed", "\n 1234567890 \t", "1234567890"],
    ["4000 characters", "a".repeat(4000), "a".repeat(4000)],
    ["4001 characters", "a".repeat(4001), undefined],
  ])("%s", (_name, text, expected) => {
    expect(validReportText(text)).toBe(expected);
  });
});

describe("reasons and report kinds", () => {
  it("lists them in order with their ids", () => {
    expect(FEEDBACK_REASONS.map((r) => r.id)).toEqual(["incorrect", "instructions", "not-helpful", "tool-problem", "unsafe", "other"]);
    expect(REPORT_KINDS.map((k) => k.id)).toEqual(["bug", "suggestion", "feature", "feedback"]);
  });
});
