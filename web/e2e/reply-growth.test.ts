// A reply shown while it streams must end up, at every piece, exactly as the same text read whole: the
// reply view keeps finished blocks and reads the growing end again, and Markdown lets a later line change
// what came before it (a setext underline, a loose list, a closing fence, a link definition, a footnote).
import { rmSync } from "node:fs";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { launchChromium, serveStatic, type StaticSite } from "./harness";
import { buildReplyPage, type ReplyWindow } from "./reply-page";

const CORPUS: [string, string][] = [
  ["a fence whose close arrives late", "Intro paragraph.\n\n```ts\nconst a = 1;\n\nconst b = 2;\n```\n\nAfter the code.\n\n~~~\nx\n~~~\n"],
  ["a fence inside a list item", "- step one\n\n  ```sh\n  make\n  ```\n\n- step two\n\nDone."],
  ["a setext heading under a paragraph", "First line\nstill the paragraph\n===\n\nText\n---\n\nMore text."],
  ["a list that turns loose", "- a\n- b\n\n- c\n\nafter\n\n1. one\n2. two\n\n   continued\n3. three\n"],
  ["nested lists and quotes", "> quoted\n> - item\n>   - deeper\n>\n> back\n\n- x\n  > inner quote\n  - y\n"],
  ["a table that grows row by row", "| A | B |\n| --- | :-: |\n| 1 | 2 |\n| *x* | `y` |\n\nAfter the table.\n"],
  ["a link definition below its use", "See [the docs][docs] and [more].\n\nOther text.\n\n[docs]: https://example.org/docs\n[more]: https://example.org/more \"Title\"\n"],
  ["a footnote", "A claim.[^1]\n\nAnother paragraph.\n\n[^1]: The source of the claim.\n"],
  ["display math", "Before.\n\n$$\na^2 + b^2\n\n= c^2\n$$\n\nAfter with $x$ inline."],
  ["an HTML block", "<details>\n<summary>More</summary>\n\nHidden *text*.\n\n</details>\n\nVisible."],
  ["emphasis, links and code spans left open", "Some **bold text and a [link](https://example.org/a_b) and `code` and *more* words.\n\nNext."],
  ["Windows line ends", "Title\r\n=====\r\n\r\n- a\r\n- b\r\n\r\n```\r\ncode\r\n```\r\n"],
  ["a thematic break and headings", "# One\n\ntext\n\n***\n\n## Two\n\n- - -\n\n### Three #\n"],
];

let pageDir = "";
let site: StaticSite;
let browser: Browser;
let page: Page;

beforeAll(async () => {
  pageDir = await buildReplyPage();
  site = await serveStatic(pageDir);
  browser = await launchChromium();
  page = await browser.newPage();
  await page.goto(site.url);
  await page.waitForFunction(() => typeof (window as unknown as ReplyWindow).renderGrowing === "function");
});

afterAll(async () => {
  await browser?.close();
  await site?.close();
  if (pageDir) rmSync(pageDir, { recursive: true, force: true });
});

/** The markup at each prefix when grown, beside the markup of each prefix read whole. */
async function grownAndWhole(text: string, ends: number[]) {
  return page.evaluate(
    ([reply, cuts]) => {
      const view = window as unknown as ReplyWindow;
      const grown = view.renderGrowing(reply, cuts);
      const whole = cuts.map((end) => view.renderWhole(reply.slice(0, end)));
      return { grown, whole };
    },
    [text, ends] as const,
  );
}

describe("a growing reply", () => {
  it.each(CORPUS)("shows at every character what the same text read whole shows: %s", async (_name, text) => {
    const ends = Array.from({ length: text.length }, (_, index) => index + 1);
    const { grown, whole } = await grownAndWhole(text, ends);
    const differs = ends.filter((_, index) => grown[index] !== whole[index]);
    expect(differs.map((end) => JSON.stringify(text.slice(0, end)))).toEqual([]);
    expect(whole.at(-1)).not.toBe("");
  });

  it("shows the same as read whole when a long reply arrives in pieces of many sizes", async () => {
    const text = CORPUS.map(([, reply]) => reply.replaceAll("\r\n", "\n")).join("\n\n").repeat(2);
    const ends: number[] = [];
    for (let end = 0, size = 1; end < text.length; size = (size * 7 + 3) % 23) ends.push((end = Math.min(text.length, end + size + 1)));
    const { grown, whole } = await grownAndWhole(text, ends);
    const differs = ends.filter((_, index) => grown[index] !== whole[index]);
    expect(differs).toEqual([]);
  });
});
