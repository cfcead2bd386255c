import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import { Lexer } from "marked";
import { describe, expect, it } from "vitest";
import { anchorBlockRules, anchored, installedRule } from "./anchored-block-rules";

type UntouchedLexer = {
  new (options: object): { blockTokens(text: string): unknown[] };
  rules: { block: { gfm: Record<string, unknown> } };
};

/**
 * A copy of marked of its own (its UMD build), whose rules nothing touches: the page's copy may already
 * have been changed by another suite in this worker.
 */
function untouchedLexer(): UntouchedLexer {
  const entry = createRequire(import.meta.url).resolve("marked");
  const source = readFileSync(join(dirname(entry), "marked.umd.js"), "utf8");
  const module = { exports: {} as { Lexer: UntouchedLexer } };
  new Function("module", "exports", source)(module, module.exports);
  return module.exports.Lexer;
}

const Untouched = untouchedLexer();
const shipped = Untouched.rules.block.gfm;

const CORPUS = [
  "# Title\n\nA paragraph\nover two lines.\n\nSetext\n===\n\nAnother\n---\n\n***\n- - -\n___\n",
  "| A | B |\n| --- | :-: |\n| 1 | 2 |\n\nNot | a table\n\n| lone |\n|---|\n",
  "> quoted\n> - item\n>   - deeper\n>\n> back\nlazy line\n\n> ```\n> code\n> ```\n",
  "- a\n- b\n\n- c\n\n1. one\n2. two\n\n   continued\n3) three\n\n* [ ] task\n* [x] done\n  + nested\n    - deeper\n",
  "<details>\n<summary>More</summary>\n\nHidden *text*.\n\n</details>\n\n<!-- note -->\n\n<div\nclass=x>\n</div>\n",
  "```ts\nconst a = 1;\n\nconst b = 2;\n```\n\n~~~\nx\n~~~\n\n    indented code\n\n[ref]: https://example.org \"T\"\n[other]: <https://example.org/b>\n",
  "Text\n- list right after text\n\nText\n1. ordered after text\n\nText\n2. not a list\n\n  ## indented heading\n#not a heading\n",
  "Title\r\n=====\r\n\r\n- a\r\n- b\r\n\r\n```\r\ncode\r\n```\r\n",
  "Two lines\nof heading\n  ==  \t\n\nNot\n \t\n===\n\nNot either\n    ===\n\nA\n-\n\nB\n=\tx\n\nC\n\u00a0\n---\n",
  `${"a long paragraph line\n".repeat(500)}is a heading after all\n---\n\nand text`,
  `${"x".repeat(9000)}\n===\n`,
  `Short first line\n${"then a long second line ".repeat(20)}\n===\n`,
];

describe("anchored block rules", () => {
  const rules = Object.entries(shipped).filter((entry): entry is [string, RegExp] => entry[1] instanceof RegExp);
  const inputs = [...CORPUS, "x\n" + CORPUS.join("\n"), "plain text that no block rule but text matches"];

  it.each(rules)("%s matches exactly what the shipped rule matches, however often it is used", (name, rule) => {
    const sticky = installedRule(name, rule);
    for (const input of inputs) {
      // Every seventh position of the short texts; the long ones only near their start.
      for (let start = 0; start < Math.min(input.length, 1500); start += 7) {
        const rest = input.slice(start);
        // Twice: a sticky pattern remembers where its last match ended.
        expect(sticky.exec(rest)).toEqual(rule.exec(rest));
        expect(sticky.exec(rest)).toEqual(rule.exec(rest));
        expect(sticky.test(rest)).toBe(rule.test(rest));
        expect(rest.match(sticky)).toEqual(rest.match(rule));
        expect(rest.replace(sticky, "<$&>")).toBe(rest.replace(rule, "<$&>"));
        expect(rest.search(sticky)).toBe(rest.search(rule));
        if (rest.length < 2000) expect(rest.split(sticky)).toEqual(rest.split(rule));
      }
    }
  });

  it("leaves patterns that may match anywhere as they are", () => {
    for (const pattern of [/a$/, /^a/gm, /^a/m, /^a/g, /[:|]/]) expect(anchored(pattern)).toBe(pattern);
  });

  it("splits every reply into the same blocks as a lexer with the shipped rules", () => {
    anchorBlockRules();
    anchorBlockRules();
    for (const text of [...CORPUS, CORPUS.join("\n\n"), CORPUS.join("\n")]) {
      expect(new Lexer({ gfm: true }).blockTokens(text)).toEqual(new Untouched({ gfm: true }).blockTokens(text));
    }
  });
});
