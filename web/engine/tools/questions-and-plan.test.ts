import { describe, expect, it } from "vitest";
import { clipText, formatQuestionAnswers, parsePlan, parseQuestions } from "./questions-and-plan";

describe("clipText", () => {
  it.each([
    ["  hi  ", 10, "hi"],
    ["abcdef", 3, "abc"],
    ["ab😀c", 3, "ab"],
    ["ab😀c", 4, "ab😀"],
    ["   ", 10, undefined],
    [42, 10, undefined],
    [null, 10, undefined],
  ])("%j cut to %i gives %j", (value, max, expected) => {
    expect(clipText(value, max)).toBe(expected);
  });
});

describe("parseQuestions", () => {
  const q = (question: unknown, options: unknown, extra: object = {}) => ({ question, options, ...extra });

  it("drops Other and case-insensitive duplicates, and questions left with fewer than two options", () => {
    const result = parseQuestions({
      questions: [q("Pick?", ["Yes", "yes", "Other", "No"]), q("Lonely?", ["Only", "OTHER"])],
    });
    expect(result).toEqual([{ question: "Pick?", multiSelect: false, options: [{ label: "Yes" }, { label: "No" }] }]);
  });

  it("gives an empty list when every question is dropped or the input has no list", () => {
    expect(parseQuestions({ questions: [q("", ["a", "b"]), q("x?", "a,b")] })).toEqual([]);
    expect(parseQuestions({ questions: "x" })).toEqual([]);
    expect(parseQuestions(null)).toEqual([]);
  });

  it("considers only the first four questions and keeps at most four options", () => {
    const many = Array.from({ length: 5 }, (_, i) => q(`Q${i}?`, ["a", "b", "c", "d", "e"]));
    const result = parseQuestions({ questions: many });
    expect(result.map((x) => x.question)).toEqual(["Q0?", "Q1?", "Q2?", "Q3?"]);
    expect(result[0].options.map((o) => o.label)).toEqual(["a", "b", "c", "d"]);
  });

  it("cuts every text, keeps header and descriptions only when present, and reads multiSelect strictly", () => {
    const [question] = parseQuestions({
      questions: [
        q(
          "q".repeat(301),
          [{ label: "l".repeat(61), description: "d".repeat(201) }, { label: " two ", description: "  " }, { label: 5 }],
          { header: "h".repeat(25), multiSelect: "true" },
        ),
      ],
    });
    expect(question.question).toHaveLength(300);
    expect(question.header).toHaveLength(24);
    expect(question.multiSelect).toBe(false);
    expect(question.options).toEqual([{ label: "l".repeat(60), description: "d".repeat(200) }, { label: "two" }]);
    expect(parseQuestions({ questions: [q("x?", ["a", "b"], { multiSelect: true, header: " " })] })[0]).toEqual({
      question: "x?",
      multiSelect: true,
      options: [{ label: "a" }, { label: "b" }],
    });
  });
});

describe("formatQuestionAnswers", () => {
  const questions = parseQuestions({
    questions: [
      { question: "Format?", options: ["PDF", "Word"] },
      { question: "Tone?", options: ["Formal", "Casual"] },
      { question: "Length?", options: ["Short", "Long"] },
    ],
  });

  it("tells the model the user skipped", () => {
    expect(formatQuestionAnswers(questions, undefined)).toBe(
      "The user skipped these questions. Continue with your best judgment and say what you assumed.",
    );
  });

  it("lists choices and other text per question, and (no answer) for an empty one", () => {
    expect(
      formatQuestionAnswers(questions, [
        { selected: ["PDF", "Word"], other: "  also HTML " },
        { selected: [], other: "   " },
        { selected: ["Short"] },
      ]),
    ).toBe("Format?\n→ PDF; Word; Other: also HTML\n\nTone?\n→ (no answer)\n\nLength?\n→ Short");
  });
});

describe("parsePlan", () => {
  it.each([
    {
      name: "second in_progress becomes pending",
      items: [{ content: "a", status: "in_progress" }, { content: "b", status: "in_progress" }],
      expected: [{ content: "a", status: "in_progress" }, { content: "b", status: "pending" }],
    },
    {
      name: "a dropped first in_progress still uses up the place",
      items: [{ content: "  ", status: "in_progress" }, { content: "b", status: "in_progress" }],
      expected: [{ content: "b", status: "pending" }],
    },
    {
      name: "unknown statuses are pending, completed is kept, text is cut to 120",
      items: [{ content: "x".repeat(130), status: "done" }, { content: "y", status: "completed" }, { status: "pending" }],
      expected: [{ content: "x".repeat(120), status: "pending" }, { content: "y", status: "completed" }],
    },
  ])("$name", ({ items, expected }) => {
    expect(parsePlan({ items })).toEqual(expected);
  });

  it("takes at most ten entries and nothing from a missing list", () => {
    const items = Array.from({ length: 12 }, (_, i) => ({ content: `s${i}`, status: "pending" }));
    expect(parsePlan({ items }).map((i) => i.content)).toEqual(items.slice(0, 10).map((i) => i.content));
    expect(parsePlan({ items: {} })).toEqual([]);
    expect(parsePlan("items")).toEqual([]);
  });
});
