import { describe, expect, it } from "vitest";
import {
  chooseSingle,
  emptyDraft,
  isAnswered,
  OTHER_VALUE,
  submittedAnswers,
  toggleOption,
  toggleOther,
  typeOther,
  type AnswerDraft,
} from "./question-answers";

type Step = (draft: AnswerDraft) => AnswerDraft;

describe("assembling one answer", () => {
  it.each<[string, Step[], AnswerDraft]>([
    ["ticking two options keeps both", [(d) => toggleOption(d, "A", true), (d) => toggleOption(d, "B", true)], { selected: ["A", "B"], other: "", otherOn: false }],
    ["unticking removes only that option", [(d) => toggleOption(d, "A", true), (d) => toggleOption(d, "B", true), (d) => toggleOption(d, "A", false)], { selected: ["B"], other: "", otherOn: false }],
    ["a single choice holds one option", [(d) => chooseSingle(d, "A"), (d) => chooseSingle(d, "B")], { selected: ["B"], other: "", otherOn: false }],
    ["choosing “Other” in a single choice clears the option", [(d) => chooseSingle(d, "A"), (d) => chooseSingle(d, OTHER_VALUE)], { selected: [], other: "", otherOn: true }],
    ["choosing an option turns “Other” off", [(d) => chooseSingle(d, OTHER_VALUE), (d) => chooseSingle(d, "A")], { selected: ["A"], other: "", otherOn: false }],
    ["typing “Other” after an option in a single choice leaves the typed answer", [(d) => chooseSingle(d, "A"), (d) => typeOther(d, "Braga", false)], { selected: [], other: "Braga", otherOn: true }],
    ["typing “Other” in a multiple choice keeps the ticked options", [(d) => toggleOption(d, "A", true), (d) => typeOther(d, "More", true)], { selected: ["A"], other: "More", otherOn: true }],
    ["the “Other” button in a single choice clears the option", [(d) => chooseSingle(d, "A"), (d) => toggleOther(d, false)], { selected: [], other: "", otherOn: true }],
    ["the “Other” button in a multiple choice keeps the options", [(d) => toggleOption(d, "A", true), (d) => toggleOther(d, true)], { selected: ["A"], other: "", otherOn: true }],
    ["the “Other” button twice turns it off again", [(d) => toggleOther(d, true), (d) => toggleOther(d, true)], { selected: [], other: "", otherOn: false }],
  ])("%s", (_name, steps, expected) => {
    expect(steps.reduce((draft, step) => step(draft), emptyDraft())).toEqual(expected);
  });
});

describe("submitting", () => {
  it.each<[string, AnswerDraft, boolean]>([
    ["nothing chosen", emptyDraft(), false],
    ["“Other” on with a blank text", { selected: [], other: "   ", otherOn: true }, false],
    ["“Other” text typed but switched off", { selected: [], other: "typed", otherOn: false }, false],
    ["one option", { selected: ["A"], other: "", otherOn: false }, true],
    ["“Other” with text", { selected: [], other: "x", otherOn: true }, true],
  ])("%s counts as answered: %s", (_name, draft, answered) => {
    expect(isAnswered(draft)).toBe(answered);
  });

  it("gives one place per question, the other text trimmed and only while “Other” is on", () => {
    expect(
      submittedAnswers([
        { selected: ["A"], other: "  extra ", otherOn: true },
        emptyDraft(),
        { selected: ["B"], other: "ignored", otherOn: false },
      ]),
    ).toEqual([{ selected: ["A"], other: "extra" }, undefined, { selected: ["B"] }]);
  });
});
