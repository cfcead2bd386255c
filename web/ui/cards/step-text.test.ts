import { describe, expect, it } from "vitest";
import { stepDuration, stepOutputPreview } from "./step-text";

describe("step durations", () => {
  it.each([
    [300, "1s"],
    [0, "1s"],
    [2_500, "3s"],
    [2_499, "2s"],
    [61_000, "61s"],
  ])("%i ms reads %s", (ms, text) => {
    expect(stepDuration({ startedAt: 1_000, endedAt: 1_000 + ms })).toBe(text);
  });

  it("shows nothing while the step has no end", () => {
    expect(stepDuration({ startedAt: 1_000 })).toBeNull();
  });
});

describe("step output", () => {
  it.each([
    ["empty", "", "(no output)"],
    ["4000 characters whole", "a".repeat(4000), "a".repeat(4000)],
    ["5000 characters cut", "b".repeat(5000), `${"b".repeat(4000)}…`],
    ["no half character at the cut", `${"c".repeat(3999)}😀${"d".repeat(10)}`, `${"c".repeat(3999)}…`],
  ])("%s", (_name, output, shown) => {
    expect(stepOutputPreview(output)).toBe(shown);
  });
});
