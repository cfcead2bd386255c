import { describe, expect, it } from "vitest";
import { CLOUD_PROJECT_BUDGET, cutToBudget, packProjectContext, projectFilesOverBudget } from "./project-context";

describe("cutToBudget", () => {
  it.each([
    ["short", 10, "short", false],
    ["exactly10!", 10, "exactly10!", false],
    ["abc   defgh", 6, "abc\n(truncated)", true],
    ["ab😀cd", 3, "ab\n(truncated)", true],
  ])("%j within %i", (text, limit, expected, cut) => {
    expect(cutToBudget(text, limit)).toEqual({ text: expected, cut });
  });
});

describe("packProjectContext", () => {
  const budget = { instructions: 10, files: 20 };
  const file = (name: string, text: string, createdAt: number) => ({ name, text, createdAt });

  it.each([
    {
      name: "everything fits, newest file first, blanks skipped",
      project: { name: "P", description: "  goal ", instructions: " do it " },
      files: [file("old", "aaa", 1), file("blank", "   ", 3), file("new", " bbb ", 2)],
      expected: {
        name: "P",
        description: "goal",
        instructions: "do it",
        files: [{ name: "new", text: "bbb" }, { name: "old", text: "aaa" }],
        truncated: false,
      },
    },
    {
      name: "the newest file alone is over budget: cut, and nothing else",
      project: { name: "P" },
      files: [file("small", "x", 1), file("big", "y".repeat(30), 2)],
      expected: { name: "P", files: [{ name: "big", text: `${"y".repeat(20)}\n(truncated)` }], truncated: true },
    },
    {
      name: "long instructions are cut and mark the result",
      project: { name: "B", kind: "bot" as const, instructions: "0123456789AB", description: " " },
      files: [],
      expected: { name: "B", bot: true, instructions: "0123456789\n(truncated)", files: [], truncated: true },
    },
    {
      name: "a file that fits exactly leaves nothing for the next one",
      project: { name: "P" },
      files: [file("a", "z".repeat(20), 2), file("b", "q", 1)],
      expected: { name: "P", files: [{ name: "a", text: "z".repeat(20) }], truncated: true },
    },
    {
      name: "the marker counts against the remaining budget",
      project: { name: "P" },
      files: [file("a", "a".repeat(8), 3), file("b", "b".repeat(30), 2), file("c", "c", 1)],
      expected: {
        name: "P",
        files: [{ name: "a", text: "a".repeat(8) }, { name: "b", text: `${"b".repeat(12)}\n(truncated)` }],
        truncated: true,
      },
    },
  ])("$name", ({ project, files, expected }) => {
    const packed = packProjectContext(project, files, budget);
    expect(packed).toEqual(expected);
    expect(Object.keys(packed)).toEqual(Object.keys(expected));
  });

  it("uses the cloud budget of 4,000 and 16,000", () => {
    const packed = packProjectContext(
      { name: "P", instructions: "i".repeat(5000) },
      [file("f", "f".repeat(17000), 1)],
      CLOUD_PROJECT_BUDGET,
    );
    expect(packed.instructions).toBe(`${"i".repeat(4000)}\n(truncated)`);
    expect(packed.files[0].text).toBe(`${"f".repeat(16000)}\n(truncated)`);
  });

  it("warns when the trimmed files add up to more than the budget", () => {
    expect(projectFilesOverBudget([{ text: " 1234567890 " }, { text: "1234567890" }], budget)).toBe(false);
    expect(projectFilesOverBudget([{ text: "1234567890" }, { text: "12345678901" }], budget)).toBe(true);
  });
});
