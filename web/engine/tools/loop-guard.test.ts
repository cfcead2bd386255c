import { describe, expect, it } from "vitest";
import { ToolLoopGuard, canonicalJson, loopStoppedText } from "./loop-guard";

describe("canonicalJson", () => {
  it.each([
    [{ a: 1, b: 2 }, '{"a":1,"b":2}'],
    [{ b: 2, a: 1 }, '{"a":1,"b":2}'],
    [{ a: 1, b: undefined }, '{"a":1}'],
    [{ z: [{ y: 1, x: null }], "é": "s", A: true }, '{"A":true,"z":[{"x":null,"y":1}],"é":"s"}'],
    [[undefined, () => 1], "[null,null]"],
    [undefined, "null"],
    ["q\"", '"q\\""'],
  ])("%j", (value, expected) => {
    expect(canonicalJson(value)).toBe(expected);
  });
});

describe("ToolLoopGuard", () => {
  const refused = (reason: string) => expect.objectContaining({ ok: false, action: "force-answer", reason });

  it("refuses only an immediate repeat of the same call", () => {
    const guard = new ToolLoopGuard();
    expect(guard.observe({ toolName: "web_search", input: { q: "a" } })).toEqual({ ok: true });
    expect(guard.observe({ toolName: "web_search", input: { q: "b" } })).toEqual({ ok: true });
    expect(guard.observe({ toolName: "web_search", input: { q: "b" } })).toEqual({
      ok: false,
      action: "force-answer",
      reason: "duplicate-call",
      message: "the same tool call (web_search) was repeated with the same input",
    });
    expect(guard.observe({ toolName: "web_search", input: { q: "a" } })).toEqual({ ok: true });
    expect(guard.observe({ toolName: "other", input: { q: "a" } })).toEqual({ ok: true });
    expect(guard.observe({ toolName: "other", input: { q: "a", extra: undefined } })).toEqual(refused("duplicate-call"));
    expect(guard.state).toEqual({ rounds: 0, calls: 6 });
  });

  it("refuses the 25th call whatever its input, counting refused calls too", () => {
    const guard = new ToolLoopGuard();
    for (let i = 0; i < 23; i++) guard.observe({ toolName: "t", input: { i } });
    expect(guard.observe({ toolName: "t", input: { i: 22 } })).toEqual(refused("duplicate-call"));
    expect(guard.observe({ toolName: "t", input: { i: "new" } })).toEqual({
      ok: false,
      action: "force-answer",
      reason: "max-calls",
      message: "more than 24 tool calls",
    });
  });

  it("counts rounds, ignores empty rounds and answers the first refusal in a round", () => {
    const guard = new ToolLoopGuard(2, 24);
    expect(guard.observeRound([])).toEqual({ ok: true });
    expect(guard.observeRound([{ toolName: "a" }, { toolName: "a" }, { toolName: "b" }])).toEqual(refused("duplicate-call"));
    expect(guard.observeRound([{ toolName: "c" }])).toEqual({ ok: true });
    expect(guard.observeRound([{ toolName: "d" }])).toEqual({
      ok: false,
      action: "force-answer",
      reason: "max-rounds",
      message: "more than 2 tool rounds",
    });
    expect(guard.state).toEqual({ rounds: 3, calls: 3 });
  });

  it("phrases the stopped text without an extra full stop", () => {
    expect(loopStoppedText("more than 24 tool calls")).toBe(
      "The tool loop was stopped: more than 24 tool calls Do not call this tool again with the same input; answer the user now from what you have.",
    );
  });
});
