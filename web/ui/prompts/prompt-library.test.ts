import { describe, expect, it } from "vitest";
import { INTERACTIVE_CATEGORIES, PROMPT_LIBRARY } from "./prompt-library";
import { nextPlaceholder, pickPrompt, placeholderRanges } from "./placeholders";
import { searchPrompts } from "./search-prompts";

const all = PROMPT_LIBRARY.flatMap((c) => c.prompts);

describe("the prompt library", () => {
  it("has its categories in order with their counts and id ranges", () => {
    expect(PROMPT_LIBRARY.map((c) => [c.id, c.prompts.length])).toEqual([
      ["popular", 23], ["interactive", 15], ["dashboards", 1], ["writing", 14], ["productivity", 16], ["strategy", 19],
      ["product", 11], ["marketing", 24], ["sales", 13], ["support", 14], ["research", 15], ["learning", 15],
      ["career", 10], ["hr", 11], ["finance", 17], ["automation", 12], ["creative", 16], ["personal", 10],
    ]);
    expect(all).toHaveLength(256);
    expect(INTERACTIVE_CATEGORIES).toEqual(["interactive", "dashboards"]);
  });

  it("uses the ids 1 to 343 once each, leaving the gaps free", () => {
    const ids = all.map((p) => p.id);
    expect(new Set(ids).size).toBe(256);
    const gaps = [[4, 5], [56, 70], [248, 262], [287, 317], [319, 342]];
    const expected = Array.from({ length: 343 }, (_, i) => i + 1).filter((id) => !gaps.some(([a, b]) => id >= a && id <= b));
    expect([...ids].sort((a, b) => a - b)).toEqual(expected);
  });

  it("keeps every text one paragraph of 76 to 459 characters without a link", () => {
    for (const prompt of all) {
      expect(prompt.text.length, `${prompt.id}`).toBeGreaterThanOrEqual(76);
      expect(prompt.text.length, `${prompt.id}`).toBeLessThanOrEqual(459);
      expect(prompt.text, `${prompt.id}`).not.toMatch(/\n|\]\(/);
    }
  });

  it("gives placeholders to every prompt but nine, as upper-case labels", () => {
    const without = all.filter((p) => placeholderRanges(p.text).length === 0).map((p) => p.id);
    expect(without).toEqual([283, 40, 53, 115, 135, 136, 148, 200, 270]);
    for (const prompt of all) {
      for (const { start, end } of placeholderRanges(prompt.text)) {
        const label = prompt.text.slice(start + 1, end - 1);
        expect(label.length, `${prompt.id}`).toBeLessThanOrEqual(44);
        expect(label.replace(/, e\.g\. .*$/, ""), `${prompt.id}`).toBe(label.replace(/, e\.g\. .*$/, "").toUpperCase());
      }
    }
  });

  it("keeps the fixed texts", () => {
    const text = (id: number) => all.find((p) => p.id === id)!.text;
    expect(text(1)).toBe(
      "Here are the raw notes from a team meeting: [PASTE NOTES]. Extract all action items with the owner, deadline, and context. Then write a clean summary paragraph for anyone who missed the meeting.",
    );
    expect(text(286)).toBe("Make a quick game of [GAME, e.g. Snake or 2048] I can play right here in the chat.");
    expect(text(318).startsWith("Create a dashboard from the CSV I attach, focused on [QUESTION OR GOAL].")).toBe(true);
    expect(all.find((p) => p.id === 20)!.title).toBe('"Interview me first" (meta)');
  });
});

describe("placeholders", () => {
  const draft = "Write to [NAME] about [TOPIC]";
  it.each([
    ["a Markdown link", "See [the docs](https://x) and [ME]", ["[ME]"]],
    ["81 characters", `[${"A".repeat(81)}] [${"B".repeat(80)}]`, [`[${"B".repeat(80)}]`]],
    ["line breaks and nesting", "[A\nB] [[C]] []", ["[C]"]],
  ])("finds only real placeholders next to %s", (_name, text, found) => {
    expect(placeholderRanges(text).map((r) => text.slice(r.start, r.end))).toEqual(found);
  });

  it.each<[number, boolean, string]>([
    [0, false, "[NAME]"],
    [15, false, "[TOPIC]"],
    [draft.length, false, "[NAME]"],
    [22, true, "[NAME]"],
    [9, true, "[TOPIC]"],
    [0, true, "[TOPIC]"],
  ])("from %i (backwards %s) selects %s", (position, backwards, expected) => {
    const range = nextPlaceholder(draft, position, backwards)!;
    expect(draft.slice(range.start, range.end)).toBe(expected);
  });

  it("has nothing to walk in a text without placeholders", () => {
    expect(nextPlaceholder("plain", 0, false)).toBeNull();
  });

  it("picks a prompt with its first placeholder selected, or the caret at the end", () => {
    expect(pickPrompt(draft)).toEqual({ value: draft, selectStart: 9, selectEnd: 15 });
    expect(pickPrompt("No gaps")).toEqual({ value: "No gaps", selectStart: 7, selectEnd: 7 });
  });
});

describe("searchPrompts", () => {
  it("finds prompts holding every word, in library order", () => {
    const found = searchPrompts("  EMAIL   follow ");
    expect(found.length).toBeGreaterThan(0);
    for (const { prompt } of found) {
      const haystack = `${prompt.title}\n${prompt.text}`.toLowerCase();
      expect(haystack).toContain("email");
      expect(haystack).toContain("follow");
    }
    const order = all.map((p) => p.id);
    const positions = found.map((m) => order.indexOf(m.prompt.id));
    expect(positions).toEqual([...positions].sort((a, b) => a - b));
    expect(found.map((m) => m.prompt.id)).toContain(50);
  });

  it("finds nothing for a blank query", () => {
    expect(searchPrompts("   ")).toEqual([]);
    expect(searchPrompts("")).toEqual([]);
  });

  it("names each match's category", () => {
    expect(searchPrompts("mortgage")[0]).toMatchObject({ category: { id: "interactive" }, prompt: { id: 274 } });
  });
});
