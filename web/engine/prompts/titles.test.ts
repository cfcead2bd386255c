import { describe, expect, it } from "vitest";
import { extractJsonObject } from "../provider/side-task";
import { readTitle, titlePrompt, TITLE_INSTRUCTIONS } from "./titles";

describe("title reader", () => {
  it.each([
    ['{"title": "“Trip to Lisbon.”"}', "Trip to Lisbon"],
    ['Sure! {"title": "\'Quarterly plan\'"} hope that helps', "Quarterly plan"],
    ['{"title": "  Budget review...  "}', "Budget review"],
    [`{"title": "${"x".repeat(60)}"}`, "x".repeat(60)],
    [`{"title": "${"x".repeat(61)}"}`, undefined],
    ['"title": "No braces"', undefined],
    ['{"title": 42}', undefined],
    ['{"title": "\\"\\"..."}', undefined],
    ['{"title": "broken', undefined],
    ["}{", undefined],
  ])("%s gives %s", (answer, title) => {
    expect(readTitle(answer)).toBe(title);
  });

  it("takes the span from the first { to the last }", () => {
    expect(extractJsonObject('a {"x": {"y": 1}} b } c')).toBe('{"x": {"y": 1}} b }');
    expect(extractJsonObject("} before {")).toBeUndefined();
  });

  it("shows the model the first 500 characters of the reply", () => {
    const prompt = titlePrompt("plan my trip", "r".repeat(600));
    expect(prompt.system).toEqual([TITLE_INSTRUCTIONS]);
    expect(prompt.user).toEqual([`User: plan my trip\n\nAssistant: ${"r".repeat(500)}`]);
  });
});
