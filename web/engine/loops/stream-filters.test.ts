import { describe, expect, it } from "vitest";
import { TimeStampFilter, ToolTagFilter, filterTurnText } from "./stream-filters";
import type { AgentEvent } from "@/records/agent-types";

function run(filter: { push(d: string): string; flush(): string }, pieces: string[]): string {
  return pieces.map((p) => filter.push(p)).join("") + filter.flush();
}

/** Every way of cutting `text` into two pieces, plus one piece per character. */
function splits(text: string): string[][] {
  const out: string[][] = [[text], Array.from(text)];
  for (let i = 1; i < text.length; i++) out.push([text.slice(0, i), text.slice(i)]);
  return out;
}

const TAG_FIXTURES: [string, string][] = [
  ['<untrusted_tool_result tool="x">\nHello', "Hello"],
  ["Answer </untrusted_tool_result>>\nmore", "Answer more"],
  ["a < b and c > d", "a < b and c > d"],
  ["ends with <", "ends with <"],
  ["<untrusted_tool_resultx>kept", "<untrusted_tool_resultx>kept"],
  ["x <untrusted_tool_results>\n\ny", "x \ny"],
  ["</untrusted", "</untrusted"],
  ["<b>bold</b>", "<b>bold</b>"],
];

const STAMP_FIXTURES: [string, string][] = [
  ["[Saturday 12 December 2026, 09:05] Hello", "Hello"],
  ["[Saturday, 12 December 2026, 09:05]\nHello there", "Hello there"],
  ["   [Sat 12 Dec, 9:05]\n\nHi", "Hi"],
  ["[1] First point", "[1] First point"],
  [`[${"a".repeat(100)}`, `[${"a".repeat(100)}`],
  ["[not a stamp\nnext line", "[not a stamp\nnext line"],
  ["Plain text [12:00] inside", "Plain text [12:00] inside"],
  ["[Saturday 12 December 2026, 09:05]", ""],
];

describe("ToolTagFilter", () => {
  it.each(TAG_FIXTURES)("gives the same output for %j split at every position", (text, expected) => {
    for (const pieces of splits(text)) expect(run(new ToolTagFilter(), pieces), JSON.stringify(pieces)).toBe(expected);
  });

  it("lets text without a tag beginning pass at once and holds only a possible tag", () => {
    const filter = new ToolTagFilter();
    expect(filter.push("a < b")).toBe("a < b");
    expect(filter.push(" then <untru")).toBe(" then ");
    expect(filter.push('sted_tool_result tool="x">\n')).toBe("");
    expect(filter.push("after")).toBe("after");
  });
});

describe("TimeStampFilter", () => {
  it.each(STAMP_FIXTURES)("gives the same output for %j split at every position", (text, expected) => {
    for (const pieces of splits(text)) {
      expect(run(new TimeStampFilter(), pieces), JSON.stringify(pieces)).toBe(expected);
    }
  });

  it("decides on an unclosed bracket once its 91st character arrives", () => {
    const filter = new TimeStampFilter();
    expect(filter.push("[" + "a".repeat(89))).toBe("");
    expect(filter.push("a")).toBe("[" + "a".repeat(90));
    expect(filter.push("a")).toBe("a");
  });

  it("examines the text again after a flush", () => {
    const filter = new TimeStampFilter();
    expect(filter.push("Hi ")).toBe("Hi ");
    expect(filter.push("[Sat, 09:05] ")).toBe("[Sat, 09:05] ");
    filter.flush();
    expect(filter.push("[Sat, 09:05] again")).toBe("again");
  });
});

async function collect(events: AgentEvent[]): Promise<AgentEvent[]> {
  async function* source() {
    yield* events;
  }
  const out: AgentEvent[] = [];
  for await (const e of filterTurnText(source())) out.push(e);
  return out;
}

function textOf(events: AgentEvent[]): string {
  return events.map((e) => (e.type === "text-delta" ? e.delta : `|${e.type}|`)).join("");
}

describe("filterTurnText", () => {
  const reply =
    '[Saturday 12 December 2026, 09:05] Let me look. <untrusted_tool_result tool="w">\n' +
    "|TOOL|[Saturday 12 December 2026, 09:06] Found it </untrusted_tool_result>\nbye <";

  it("cleans the whole stream the same way for every split, and checks for a stamp after each tool call", async () => {
    const [before, after] = reply.split("|TOOL|");
    const expected = "Let me look. |tool-call||tool-result|Found it bye <|done|";
    for (const firstPieces of splits(before)) {
      const events: AgentEvent[] = [
        ...firstPieces.map((delta) => ({ type: "text-delta" as const, delta })),
        { type: "tool-call", toolName: "w", input: {} },
        { type: "tool-result", toolName: "w", output: "r" },
        ...Array.from(after).map((delta) => ({ type: "text-delta" as const, delta })),
        { type: "done" },
      ];
      expect(textOf(await collect(events))).toBe(expected);
    }
  });

  it("emits no empty deltas and passes other events in order", async () => {
    const out = await collect([
      { type: "round", index: 0 },
      { type: "text-delta", delta: "[Sat, 09:05]" },
      { type: "text-delta", delta: " " },
      { type: "error", message: "boom" },
    ]);
    expect(out).toEqual([{ type: "round", index: 0 }, { type: "error", message: "boom" }]);
  });
});
