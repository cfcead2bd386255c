import remarkParse from "remark-parse";
import { defaultRemarkPlugins } from "streamdown";
import { unified, type Plugin } from "unified";
import { describe, expect, it } from "vitest";
import { keepCodeMeta, mayHoldLiteralAutolink, skipIdleAutolinkPass } from "./reply-pipeline";

const stockCodeMeta = (defaultRemarkPlugins.codeMeta as Plugin<[], never>).call(undefined as never) as unknown as (
  tree: unknown,
) => void;
const parser = unified().use(remarkParse).use([defaultRemarkPlugins.gfm]);

describe("fence meta strings", () => {
  it.each([
    ["a fence with a meta string", "```ts title=a.ts {1,3}\nconst a = 1;\n```\n"],
    ["a fence without one", "```ts\nx\n```\n\n~~~\ny\n~~~\n"],
    ["fences in lists, quotes and footnotes", "- a\n\n  ```sh run\n  make\n  ```\n\n> ```py show\n> x\n> ```\n\nA[^1].\n\n[^1]: note\n\n    ```js in-note\n    y\n    ```\n"],
    ["an indented code block and inline code", "    indented\n\nText with `code` and ``more``.\n"],
  ])("are handed to the code block as the stock step hands them: %s", (_name, markdown) => {
    const ours = parser.parse(markdown);
    const theirs = structuredClone(ours);
    keepCodeMeta(ours as never);
    stockCodeMeta(theirs);
    expect(ours).toEqual(theirs);
  });

  it("keeps what other steps put on the code block beside the meta string", () => {
    const tree = parser.parse("```ts meta\nx\n```\n") as unknown as { children: { data?: unknown }[] };
    tree.children[0].data = { hProperties: { dataOther: "kept" } };
    keepCodeMeta(tree as never);
    expect(tree.children[0].data).toEqual({ hProperties: { dataOther: "kept", metastring: "meta" } });
  });
});

describe("the literal-autolink pass", () => {
  const withSkip = unified().use(remarkParse).use([defaultRemarkPlugins.gfm, skipIdleAutolinkPass]);
  it.each([
    ["bare web addresses", "See https://example.org/a?b=1, HTTP://CAPS.ORG and www.example.com/path."],
    ["mail and chat addresses", "Write to a.b+c@example.org, mailto:x@y.org or xmpp:me@chat.org/res."],
    ["an address spelled with a character reference", "Write to a&#64;example.org or www&#46;example.org."],
    ["addresses only inside links", "[https://x.org](https://x.org) and [mail][m]\n\n[m]: mailto:a@b.org"],
    ["addresses in a table, a list and a quote", "| a |\n|---|\n| www.x.org |\n\n- x@y.org\n\n> https://q.org"],
    ["nothing that starts one", "Plain text with a [link](https://example.org) and `https://code.org` and **bold**."],
    ["an empty reply", ""],
  ])("reads %s exactly as the full pass does", (_name, markdown) => {
    expect(withSkip.parse(markdown)).toEqual(parser.parse(markdown));
  });

  it("is skipped only where no text could hold a link", () => {
    expect(mayHoldLiteralAutolink(parser.parse("Just words, `www.code` and [a](https://x.org).") as never)).toBe(false);
    expect(mayHoldLiteralAutolink(parser.parse("Words and WWW.X.ORG") as never)).toBe(true);
  });
});
