import remarkParse from "remark-parse";
import { defaultRemarkPlugins } from "streamdown";
import { unified, type Plugin } from "unified";
import { describe, expect, it } from "vitest";
import { keepCodeMeta } from "./reply-pipeline";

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
