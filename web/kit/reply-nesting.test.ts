import { describe, expect, it } from "vitest";
import { growingNestingCheck, nestsDeeperThan, REPLY_NESTING_LIMIT } from "./reply-nesting";

const indentedLists = (depth: number, step = 2) =>
  Array.from({ length: depth }, (_, level) => `${" ".repeat(level * step)}- level ${level}`).join("\n");

const CASES: [string, string, boolean][] = [
    ["lists indented one level a line, at the limit", indentedLists(REPLY_NESTING_LIMIT), false],
    ["lists indented one level a line, one past the limit", indentedLists(REPLY_NESTING_LIMIT + 1), true],
    ["ordered lists indented by their marker width", Array.from({ length: 40 }, (_, level) => `${" ".repeat(level * 3)}1. x`).join("\n"), true],
    ["lists nested on one line", `${"- ".repeat(REPLY_NESTING_LIMIT + 1)}x`, true],
    ["lists nested on one line, within the limit", `${"- ".repeat(REPLY_NESTING_LIMIT)}x`, false],
    ["quotes nested on one line", `${"> ".repeat(REPLY_NESTING_LIMIT + 1)}x`, true],
    ["quotes and lists mixed", `${"> - ".repeat(17)}x`, true],
    ["quotes continued line by line", Array.from({ length: 40 }, (_, level) => `${">".repeat(level + 1)} q`).join("\n"), true],
    ["unclosed link brackets", "[*".repeat(100), true],
    ["balanced link brackets", "[a] ".repeat(1000), false],
    ["escaped brackets", "\\[".repeat(100), false],
    ["brackets split across paragraphs", Array.from({ length: 100 }, () => "[ open").join("\n\n"), false],
    ["many sibling items", Array.from({ length: 5000 }, (_, index) => `- item ${index}`).join("\n"), false],
    ["a thematic break of many dashes", "- ".repeat(200), false],
    ["deep indentation inside a fenced block", `\`\`\`\n${indentedLists(100)}\n\`\`\``, false],
    ["deep nesting after a fenced block closes", `\`\`\`\ncode\n\`\`\`\n${"> ".repeat(40)}x`, true],
    ["deep indentation as indented code", Array.from({ length: 50 }, (_, level) => `${" ".repeat(4 + level * 2)}- x`).join("\n"), false],
    ["tabs as indentation", Array.from({ length: 40 }, (_, level) => `${"\t".repeat(level)}- x`).join("\n"), true],
    ["Windows line ends", indentedLists(40).replaceAll("\n", "\r\n"), true],
    ["plain prose", "Just a sentence with [a link](https://example.org) and *emphasis*.", false],
    ["an empty reply", "", false],
];

describe("nestsDeeperThan", () => {
  it.each(CASES)("%s", (_name, text, deep) => {
    expect(nestsDeeperThan(text)).toBe(deep);
  });

  it("takes the bound it is given", () => {
    expect(nestsDeeperThan(indentedLists(5), 4)).toBe(true);
    expect(nestsDeeperThan(indentedLists(5), 5)).toBe(false);
  });
});

describe("growingNestingCheck", () => {
  // Small bounds make every case cross its bound part way through, where a resumed scan could go wrong.
  it.each(CASES)("answers what a whole read answers at every prefix: %s", (_name, text) => {
    for (const limit of [3, REPLY_NESTING_LIMIT]) {
      const check = growingNestingCheck(limit);
      for (let end = 0; end <= Math.min(text.length, 1500); end++) {
        const prefix = text.slice(0, end);
        if (check(prefix) !== nestsDeeperThan(prefix, limit)) throw new Error(`differs at ${end} of ${text.length} (limit ${limit})`);
      }
      expect(check(text)).toBe(nestsDeeperThan(text, limit));
    }
  });

  it("reads a text that does not extend the last one from the start", () => {
    const check = growingNestingCheck(3);
    expect(check("> > > > deep")).toBe(true);
    expect(check("> shallow")).toBe(false);
    expect(check("```\n- a\n  - b\n")).toBe(false);
    // The fence opened above is closed in this text only; the indented lists that follow count again.
    expect(check("- a\n  - b\n    - c\n      - d")).toBe(true);
  });
});
