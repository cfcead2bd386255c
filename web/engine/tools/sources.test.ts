import { describe, expect, it } from "vitest";
import { collectSources } from "./sources";
import type { ToolStep } from "@/records/agent-types";

const step = (name: string, input: object, output?: string): ToolStep => ({
  name,
  input,
  startedAt: 0,
  ...(output === undefined ? {} : { output }),
});

describe("collectSources", () => {
  it("takes web_fetch urls titled by host label, skipping blanks and non-web schemes", () => {
    expect(
      collectSources([step("web_fetch", { urls: ["https://www.a.com/x#top", " ", "ftp://b.org/f", "mailto:x@y.z", 7] })]),
    ).toEqual([{ url: "https://www.a.com/x", title: "a.com" }]);
  });

  it("walks JSON output: url before link, title before name before host label", () => {
    const output = JSON.stringify({
      results: [
        { url: "https://one.com/1", title: " One ", name: "ignored" },
        { link: "https://two.com/2", name: "Two" },
        { url: "  ", link: "https://three.com/3" },
        { url: "https://four.com/4", extra: { url: "https://five.com/5", title: "Nested" } },
      ],
    });
    expect(collectSources([step("web_search", {}, output)])).toEqual([
      { url: "https://one.com/1", title: "One" },
      { url: "https://two.com/2", title: "Two" },
      { url: "https://three.com/3", title: "three.com" },
      { url: "https://four.com/4", title: "four.com" },
      { url: "https://five.com/5", title: "Nested" },
    ]);
  });

  it("stops the JSON walk six levels below the top", () => {
    const nest = (depth: number, leaf: object): unknown => (depth === 0 ? leaf : { inner: nest(depth - 1, leaf) });
    const at = (depth: number) => JSON.stringify(nest(depth, { url: `https://d${depth}.com/` }));
    expect(collectSources([step("web_search", {}, at(6))]).map((s) => s.url)).toEqual(["https://d6.com/"]);
    expect(collectSources([step("web_search", {}, at(7))])).toEqual([]);
    expect(collectSources([step("web_search", {}, at(8))])).toEqual([]);
  });

  it("scans text output for Markdown links, then bare addresses", () => {
    const output =
      "See [The Guide](https://guide.org/page) and https://bare.net/path). Also (https://x.io/a.), " +
      "'https://quoted.com/q' <https://angle.com/z> [x](mailto:a@b.c) ftp://files.org/f [y](https://guide.org/page#s2)";
    expect(collectSources([step("web_decisions", {}, output)])).toEqual([
      { url: "https://guide.org/page", title: "The Guide" },
      { url: "https://bare.net/path", title: "bare.net" },
      { url: "https://x.io/a", title: "x.io" },
      { url: "https://quoted.com/q", title: "quoted.com" },
      { url: "https://angle.com/z", title: "angle.com" },
    ]);
  });

  it("keeps a page's first place but takes a real title found later, never the other way round", () => {
    const steps = [
      step("web_search", {}, "found https://p.com/a and https://q.com/b"),
      step("web_search", {}, JSON.stringify([{ url: "https://p.com/a#frag", title: "Real title" }, { url: "https://q.com/b", title: "Known" }])),
      step("web_fetch", { urls: ["https://q.com/b"] }, "[Later](https://q.com/b)"),
    ];
    expect(collectSources(steps)).toEqual([
      { url: "https://p.com/a", title: "Real title" },
      { url: "https://q.com/b", title: "Known" },
    ]);
  });

  it("ignores other tools and steps without output, and keeps twelve sources", () => {
    const urls = Array.from({ length: 20 }, (_, i) => `https://site${i}.com/`);
    const steps = [
      step("apple_mail_search", {}, "https://mail.com/x"),
      step("web_search", { search_queries: ["https://q.com"] }),
      step("web_fetch", { urls }),
    ];
    const sources = collectSources(steps);
    expect(sources).toHaveLength(12);
    expect(sources.map((s) => s.url)).toEqual(urls.slice(0, 12));
  });

  it("adds nothing from JSON that is a plain value", () => {
    expect(collectSources([step("web_search", {}, '"https://a.com/"')])).toEqual([]);
  });

  // A fetched page is outside text: a long run of sentence punctuation inside an address, not at its end,
  // made the trailing-punctuation cut rescan the run from each of its characters.
  it("stays fast on an address with a long run of punctuation inside it", () => {
    const path = `a${".,;".repeat(40_000)}b`;
    expect(collectSources([step("web_search", {}, `see https://example.com/${path}). Then more.`)])).toEqual([
      { url: `https://example.com/${path}`, title: "example.com" },
    ]);
  });
});
