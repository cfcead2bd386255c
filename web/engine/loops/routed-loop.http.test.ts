import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { runAgentLoop } from "./agent-loop";
import { createLocalModelProvider } from "../provider/local-provider";
import { ToolLoopGuard } from "../tools/loop-guard";
import type { ModelMessage } from "../provider/model-messages";
import { buildChatSystemPrompt } from "../prompts/system-prompt";
import { clockFor } from "../prompts/clock";
import { startLlama, type LlamaStandIn } from "../testing/llama-stand-in";
import { findToolSpec } from "../tools/tool-catalog";
import type { AgentEvent, ExecutableTool } from "@/records/agent-types";
import { UNTRUSTED_RESULTS_NOTE, wrapUntrustedResult } from "./untrusted";

let llama: LlamaStandIn;
beforeAll(async () => {
  llama = await startLlama();
});
afterAll(async () => {
  await llama?.stop();
});

const SYSTEM = buildChatSystemPrompt({ compact: false, clock: clockFor(new Date(Date.UTC(2026, 11, 12, 9, 5)), "UTC") });
const FULL_SYSTEM = `${SYSTEM}\n\n${UNTRUSTED_RESULTS_NOTE}`;

const searchCalls: Record<string, unknown>[] = [];
const webSearch: ExecutableTool = {
  spec: findToolSpec("web_search")!,
  execute: async (input) => {
    searchCalls.push(input);
    return `results for ${JSON.stringify(input)}`;
  },
};

async function run(userText: string, extra: Partial<{ messages: ModelMessage[] }> = {}) {
  searchCalls.length = 0;
  const events: AgentEvent[] = [];
  for await (const e of runAgentLoop({
    model: createLocalModelProvider({ baseUrl: llama.baseUrl }).chatModel("test-model"),
    strategy: "router-pass",
    system: SYSTEM,
    messages: extra.messages ?? [{ role: "user", content: `[Saturday 12 December 2026, 09:05]\n${userText}` }],
    tools: [webSearch],
    guard: new ToolLoopGuard(),
  })) {
    events.push(e);
  }
  return { events, requests: await llama.chatRequests() };
}

const decision = (tool: string | null, input: unknown) => ({ match: { stream: false }, text: JSON.stringify({ tool, input }) });
const kinds = (events: AgentEvent[]) =>
  events.map((e) => (e.type === "text-delta" ? "text" : e.type === "round" ? `round ${e.index}` : e.type)).filter((k, i, all) => k !== "text" || all[i - 1] !== "text");

describe("routed tool loop against the chat server", () => {
  it("answers a greeting at once, without a decision request", async () => {
    await llama.script([{ text: "Hello! How can I help?" }]);
    const { events, requests } = await run("hello there!");
    expect(kinds(events)).toEqual(["round 0", "text", "done"]);
    expect(requests).toHaveLength(1);
    expect(requests[0].stream).toBe(true);
    expect(requests[0].messages[0].content).toBe(FULL_SYSTEM);
  });

  it("asks for a decision when a writing request hints at a tool, then searches and answers without examples", async () => {
    await llama.script([
      decision("web_search", { objective: "latest news", search_queries: ["news today"] }),
      decision(null, null),
      { match: { stream: true }, text: "Here is your poem." },
    ]);
    const { events, requests } = await run("write a poem about the latest news");
    expect(kinds(events)).toEqual(["round 0", "tool-call", "tool-result", "round 1", "text", "done"]);
    expect(requests.map((r) => Boolean(r.stream))).toEqual([false, false, true]);
    const [first, second, final] = requests;
    expect(first.temperature).toBe(0);
    expect(first.max_tokens).toBe(384);
    expect(first.messages[0].content.startsWith(`${FULL_SYSTEM}\n\nYou decide the next action for the assistant.`)).toBe(true);
    expect(second.messages.at(-1)).toEqual({
      role: "user",
      content:
        `Tool result for web_search:\n${wrapUntrustedResult("web_search", 'results for {"objective":"latest news","search_queries":["news today"]}')}` +
        "\n\nDecide the next action again. To answer now, use only these results to answer my last question in a few sentences; do not repeat earlier example replies.",
    });
    expect(final.messages[0].content).not.toContain("User: Hello!");
    expect(final.messages[0].content).toContain("Don't introduce yourself otherwise.\n");
    expect(final.messages[0].content).toContain(UNTRUSTED_RESULTS_NOTE);
  });

  it("runs the tool with {} for a garbage input, and answers in plain text for a tool not offered", async () => {
    await llama.script([{ match: { stream: false }, text: 'Sure! {"tool": "web_search", "input": [1]}' }, decision(null, null), { text: "Done." }]);
    const garbage = await run("search the news");
    expect(searchCalls).toEqual([{}]);
    expect(garbage.events).toContainEqual({ type: "tool-call", toolName: "web_search", input: {}, startedAt: expect.any(Number) });

    await llama.script([decision("apple_mail_send", { to: ["x"] }), { match: { stream: true }, text: "Plain answer." }]);
    const notOffered = await run("send mail");
    expect(searchCalls).toEqual([]);
    expect(kinds(notOffered.events)).toEqual(["round 0", "text", "done"]);
    expect(notOffered.requests[1].messages[0].content).toContain("User: Hello!");
  });

  it("answers in one piece when the same call is asked for twice in a row", async () => {
    const input = { objective: "x", search_queries: ["x"] };
    await llama.script([decision("web_search", input), decision("web_search", input), { match: { stream: false }, text: "From what I found: x." }]);
    const { events, requests } = await run("search x");
    expect(kinds(events)).toEqual(["round 0", "tool-call", "tool-result", "round 1", "text", "done"]);
    expect(events.filter((e) => e.type === "text-delta")).toEqual([{ type: "text-delta", delta: "From what I found: x." }]);
    const blocked = requests[2];
    expect(blocked.stream).toBeFalsy();
    expect(blocked.messages[0].content).toBe(FULL_SYSTEM);
    expect(blocked.messages.at(-1).content).toBe(
      "A tool call was blocked: duplicate-call. The tool loop was stopped: the same tool call (web_search) was repeated with the same input Do not call this tool again with the same input; answer the user now from what you have. Answer the user from what you already have.",
    );
  });

  it("answers after eight tool rounds without the persona's example lines", async () => {
    await llama.script([
      ...Array.from({ length: 8 }, (_, i) => decision("web_search", { objective: `o${i}`, search_queries: [`q${i}`] })),
      { match: { stream: true }, text: "Summary." },
    ]);
    const { events, requests } = await run("search everything");
    expect(events.filter((e) => e.type === "round").map((e) => (e as { index: number }).index)).toEqual([0, 1, 2, 3, 4, 5, 6, 7]);
    expect(searchCalls).toHaveLength(8);
    expect(requests).toHaveLength(9);
    expect(requests[8].stream).toBe(true);
    expect(requests[8].messages[0].content).not.toContain("You: Octopuses have three hearts.");
    expect(events.at(-1)).toEqual({ type: "done" });
  });

  it("fails the reply when the decision request fails", async () => {
    await llama.script([{ status: 400, body: { error: { message: "bad request" } } }]);
    await expect(run("search the news")).rejects.toThrow();
  });
});
