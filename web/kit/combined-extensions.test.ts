import { describe, expect, it } from "vitest";
import { fileURLToPath } from "node:url";
import { resolveConfig } from "vite";
import { gfmTable } from "micromark-extension-gfm-table";
import { gfmStrikethrough } from "micromark-extension-gfm-strikethrough";
import { fromMarkdown } from "mdast-util-from-markdown";
import { gfmTableFromMarkdown } from "mdast-util-gfm-table";
import { combineExtensions as combineAnew } from "../node_modules/micromark-util-combine-extensions/index.js";
import { combineExtensions } from "./combined-extensions";

describe("the Markdown tokenizer's combined syntax extensions", () => {
  const table = gfmTable();
  const strike = gfmStrikethrough();

  it("are combined once for the same extensions in the same order", () => {
    expect(combineExtensions([table, strike])).toBe(combineExtensions([table, strike]));
    expect(combineExtensions([table])).not.toBe(combineExtensions([table, strike]));
    expect(combineExtensions([strike, table])).not.toBe(combineExtensions([table, strike]));
    expect(combineExtensions([table, gfmStrikethrough()])).not.toBe(combineExtensions([table, strike]));
  });

  it("are what the page's build gives the tokenizer when it asks for the combining module by name", async () => {
    const config = await resolveConfig({ configFile: fileURLToPath(new URL("../vite.config.ts", import.meta.url)), logLevel: "silent" }, "build");
    const tokenizer = fileURLToPath(new URL("../node_modules/micromark/lib/parse.js", import.meta.url));
    const resolved = await config.createResolver()("micromark-util-combine-extensions", tokenizer);
    expect(resolved).toBe(fileURLToPath(new URL("./combined-extensions.ts", import.meta.url)));
  });

  it("hold what combining them anew holds", () => {
    for (const list of [[table], [table, strike], [strike, table], []]) expect(combineExtensions(list)).toEqual(combineAnew(list));
  });

  it("read every text alike when shared", () => {
    const read = (text: string) => fromMarkdown(text, { extensions: [table], mdastExtensions: [gfmTableFromMarkdown()] });
    const text = "| A | B |\n| --- | --- |\n| 1 | 2 |";
    const first = read(text);
    read("# Something else entirely\n\n- a list");
    const again = read(text);
    expect(again).toEqual(first);
    expect(first.children.map((node) => node.type)).toEqual(["table"]);
  });
});
