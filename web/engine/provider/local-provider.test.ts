import { streamText } from "ai";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { runAgentLoop } from "../loops/agent-loop";
import { createLocalModelProvider, STREAM_IDLE_LIMIT_MS, stalledText } from "./local-provider";
import { ToolLoopGuard } from "../tools/loop-guard";
import { fakeChatServer } from "../testing/fake-chat-server";
import { startLlama, type LlamaStandIn } from "../testing/llama-stand-in";
import { CUT_OFF_TEXT, ModelRequestError } from "./toolkit-stream";
import { findToolSpec } from "../tools/tool-catalog";
import type { AgentEvent, ExecutableTool } from "@/records/agent-types";

async function drain(events: AsyncIterable<AgentEvent>): Promise<AgentEvent[]> {
  const out: AgentEvent[] = [];
  for await (const e of events) out.push(e);
  return out;
}

describe("local model provider", () => {
  it("talks to the local base address with the placeholder key and merges chat-template arguments", async () => {
    const server = fakeChatServer([{ text: ["Hi"] }]);
    const model = createLocalModelProvider({
      baseUrl: "http://127.0.0.1:9/v1",
      fetch: server.fetch,
      chatTemplateKwargs: { conversational_mode: true, enable_thinking: false },
    }).chatModel("nemotron-3.5-bolt-e4b");
    const result = streamText({
      model,
      prompt: "hi",
      providerOptions: { "vuri-local": { chat_template_kwargs: { enable_thinking: true, keep: 1 } } },
    });
    expect(await result.text).toBe("Hi");
    const [request] = server.requests;
    expect(request.url).toBe("http://127.0.0.1:9/v1/chat/completions");
    expect(request.headers.get("authorization")).toMatch(/^Bearer .{10}$/);
    expect(request.body.model).toBe("nemotron-3.5-bolt-e4b");
    expect(request.body.chat_template_kwargs).toEqual({ enable_thinking: false, keep: 1, conversational_mode: true });
  });

  it("sends no chat-template arguments unless given", async () => {
    const server = fakeChatServer([{ text: ["ok"] }]);
    const model = createLocalModelProvider({ baseUrl: "http://127.0.0.1:9/v1", fetch: server.fetch }).chatModel("m");
    await streamText({ model, prompt: "hi" }).text;
    expect(server.requests[0].body).not.toHaveProperty("chat_template_kwargs");
  });
});

describe("native loop stream mapping", () => {
  it("ends a tool call with arguments that are not JSON as a failed step and runs nothing for it", async () => {
    const ran: unknown[] = [];
    const tool: ExecutableTool = { spec: findToolSpec("get_current_time")!, execute: async (input) => (ran.push(input), "noon") };
    const server = fakeChatServer([
      { toolCalls: [{ id: "c1", name: "get_current_time", arguments: "{not json" }] },
      { text: ["Sorry."] },
    ]);
    const model = createLocalModelProvider({ baseUrl: "http://127.0.0.1:9/v1", fetch: server.fetch }).chatModel("m");
    const events = await drain(
      runAgentLoop({ model, strategy: "native", system: "S", messages: [{ role: "user", content: "time?" }], tools: [tool], guard: new ToolLoopGuard() }),
    );
    expect(events).toEqual([
      { type: "tool-call", toolName: "get_current_time", input: {}, startedAt: expect.any(Number) },
      {
        type: "tool-result",
        toolName: "get_current_time",
        output: expect.stringMatching(/^Failed: Invalid input for tool get_current_time/),
        endedAt: expect.any(Number),
      },
      { type: "text-delta", delta: "Sorry." },
      { type: "done" },
    ]);
    expect(ran).toEqual([]);
    // An in-app tool adds no untrusted-results note to the system prompt.
    expect(server.requests[0].body.messages[0]).toEqual({ role: "system", content: "S" });
  });
});

describe("failed model requests", () => {
  it.each(["native", "router-pass"] as const)("end the %s loop with the error, printing nothing", async (strategy) => {
    const printed = vi.spyOn(console, "error").mockImplementation(() => {});
    try {
      const server = fakeChatServer([{ status: 400, body: '{"error":{"message":"context too long"}}' }]);
      const model = createLocalModelProvider({ baseUrl: "http://127.0.0.1:9/v1", fetch: server.fetch }).chatModel("m");
      const tool: ExecutableTool = { spec: findToolSpec("web_search")!, execute: async () => "r" };
      const events: AgentEvent[] = [];
      const run = async () => {
        for await (const e of runAgentLoop({
          model,
          strategy,
          system: "S",
          messages: [{ role: "user", content: "search the news" }],
          tools: [tool],
          guard: new ToolLoopGuard(),
        })) {
          events.push(e);
        }
      };
      await expect(run()).rejects.toThrow(/context too long/);
      expect(events.some((e) => e.type === "done")).toBe(false);
      expect(printed).not.toHaveBeenCalled();
    } finally {
      printed.mockRestore();
    }
  });
});

/** Runs one native turn against the stand-in; what it streamed and what it failed with. */
async function runTurn(baseUrl: string, tools: ExecutableTool[], streamIdleLimitMs?: number) {
  const events: AgentEvent[] = [];
  let failure: unknown;
  try {
    for await (const event of runAgentLoop({
      model: createLocalModelProvider({ baseUrl, ...(streamIdleLimitMs ? { streamIdleLimitMs } : {}) }).chatModel("gemma-4-e2b"),
      strategy: "native",
      system: "s",
      messages: [{ role: "user", content: "count" }],
      tools,
      guard: new ToolLoopGuard(),
    })) {
      events.push(event);
    }
  } catch (error) {
    failure = error;
  }
  const kept = events.map((event) => (event.type === "text-delta" ? event.delta : `[${event.type}]`)).join("");
  return { events, kept, failure };
}

describe("a local server that fails in the middle of a reply", () => {
  let llama: LlamaStandIn;
  beforeAll(async () => {
    llama = await startLlama();
  });
  afterAll(async () => {
    await llama?.stop();
  });
  const clockTool: ExecutableTool = { spec: findToolSpec("get_current_time")!, execute: async () => "noon" };

  // The connection drops after a few pieces of text, with and without tools offered.
  it.each([
    ["a plain reply", [] as ExecutableTool[]],
    ["a reply with a tool offered", [clockTool]],
  ])("%s cut off keeps its text and fails with a sentence the user can read", async (_name, tools) => {
    await llama.script([{ text: "One two three four five", cutAfter: 4, delayMs: 20 }]);
    const { kept, failure } = await runTurn(llama.baseUrl, tools);
    // Every event before the failure is text: what came is a beginning of the answer, not all of it.
    expect(kept).toMatch(/^One /);
    expect("One two three four five".startsWith(kept) && kept !== "One two three four five").toBe(true);
    expect(failure).toBeInstanceOf(ModelRequestError);
    expect((failure as Error).message).toBe(CUT_OFF_TEXT);
  });

  // The server stops sending and keeps the connection open.
  it.each([
    ["in the middle of its text", { text: "One two three four five", stallAfter: 3 }],
    ["in the middle of a tool call", { toolCalls: [{ name: "get_current_time", arguments: '{"timezone": "Europe/Oslo"}', pieces: 4 }], stallAfter: 2 }],
  ])("a turn whose server went quiet %s ends with a sentence", async (_name, reply) => {
    await llama.script([reply]);
    const { events, failure } = await runTurn(llama.baseUrl, [clockTool], 1_500);
    expect(failure).toBeInstanceOf(ModelRequestError);
    expect((failure as Error).message).toBe(stalledText(1_500));
    expect((failure as Error).message).toMatch(/^The on-device model stopped answering: its server sent nothing for 2 seconds\./);
    // Nothing of a half-sent tool call runs, and the turn never claims to be done.
    expect(events.map((event) => event.type)).not.toContain("tool-result");
    expect(events.map((event) => event.type)).not.toContain("done");
  });

  it("counts the quiet wait from the last piece received, so a slow reply longer than the limit in all still ends well", async () => {
    const pieces = ["One ", "two ", "three ", "four ", "five"].map((text) => ({ text, delayMs: 900 }));
    await llama.script([{ chunks: pieces }]);
    const { kept, failure } = await runTurn(llama.baseUrl, [], 3_000);
    expect(failure).toBeUndefined();
    expect(kept).toBe("One two three four five[done]");
  });

  it("gives a reader the quiet wait in words", () => {
    expect(stalledText(STREAM_IDLE_LIMIT_MS)).toBe(
      "The on-device model stopped answering: its server sent nothing for 5 minutes. Send your message again to start it again.",
    );
    expect(stalledText(60_000)).toMatch(/nothing for 1 minute\./);
  });
});
