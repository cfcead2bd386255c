import { describe, expect, it } from "vitest";
import { decisionPrompt, needsToolDecision, readToolDecision } from "./tool-decision";
import { findToolSpec } from "../tools/tool-catalog";
import type { ExecutableTool } from "@/records/agent-types";

describe("needsToolDecision", () => {
  it.each([
    ["hello there!", false],
    ["[Saturday 12 December 2026, 09:05]\nhello there!", false],
    ["  Good morning, how's it going?", false],
    ["hows it going", false],
    ["Thanks!", false],
    ["thanks, what's the news today?", true],
    ["hello, can you explain quantum computing to me in detail please", true],
    ["write a poem about the latest news", true],
    ["write a poem about autumn", false],
    ["Translate this into French: je suis", false],
    ["tell me a joke", false],
    ["give me a haiku about cats", false],
    ["Summarise https://example.com/a", true],
    ["what's on www.example.org", true],
    ["what's 2 + 2?", true],
    ["highlight this", true],
    ["remind me to call mom", true],
    ["writer's block tips", true],
    ["note: I like tea", true],
    ["wow", false],
  ])("%j → %s", (text, expected) => {
    expect(needsToolDecision(text)).toBe(expected);
  });
});

describe("readToolDecision", () => {
  const names = ["web_search", "get_current_time"];
  it.each([
    ['Sure! {"tool": "web_search", "input": [1]}', { tool: "web_search", input: {} }],
    ['{"tool":"web_search","input":{"objective":"x"}} trailing', { tool: "web_search", input: { objective: "x" } }],
    ['{"tool": "apple_mail_send", "input": {"to": ["x"]}}', { tool: null, input: { to: ["x"] } }],
    ['{"tool": null, "input": null}', { tool: null, input: {} }],
    ["no braces at all", { tool: null, input: {} }],
    ["} backwards {", { tool: null, input: {} }],
    ['{"tool": "web_search", "input": {}', { tool: null, input: {} }],
    ['[{"tool": "web_search"}]', { tool: "web_search", input: {} }],
    ['{"tool": 5}', { tool: null, input: {} }],
  ])("%j", (answer, expected) => {
    expect(readToolDecision(answer, names)).toEqual(expected);
  });
});

describe("decisionPrompt", () => {
  it("lists the tools and their schemas indented by two spaces", () => {
    const tools: ExecutableTool[] = ["get_current_time", "web_fetch"].map((name) => ({
      spec: findToolSpec(name)!,
      execute: async () => "",
    }));
    const prompt = decisionPrompt(tools);
    const schemas = JSON.stringify({ get_current_time: tools[0].spec.parameters, web_fetch: tools[1].spec.parameters }, null, 2);
    expect(prompt).toBe(
      [
        "You decide the next action for the assistant. Answer with one JSON object and nothing else.",
        "Choose either a tool call or no tool.",
        "",
        "JSON shape:",
        '{"tool": string | null, "input": object | null}',
        "",
        "Tools: get_current_time, web_fetch.",
        "Schemas:",
        schemas.split("\n").map((l) => `  ${l}`).join("\n"),
        "",
        "Rules:",
        '- "tool" is one of the tool names, or null when no tool is needed.',
        '- "input" must match the tool schema; use {} for tools without parameters.',
        '- If the user just wants a normal answer, use {"tool": null, "input": null}.',
      ].join("\n"),
    );
    expect(prompt).toContain('\n  {\n    "get_current_time": {\n      "type": "object",\n      "properties": {}\n    },');
  });
});
