// The page's local provider against the real llama-server with the tiny model made from its source tree:
// what users' machines answer, not what a stand-in was told to answer.
import { APICallError, streamText, type ModelMessage } from "ai";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { createLocalModelProvider } from "./local-provider";
import { runAgentLoop } from "../loops/agent-loop";
import { ToolLoopGuard } from "../tools/loop-guard";
import { findToolSpec } from "../tools/tool-catalog";
import type { AgentEvent, ExecutableTool } from "@/records/agent-types";
import { freePort, makeTinyModel, realServerProgram, startServer, TINY_MODEL, type StartedServer } from "../../../stand-ins/real-llama/real-server.mjs";

const CONTEXT = 512;
let scratch: string;
let server: StartedServer;

beforeAll(async () => {
  scratch = mkdtempSync(join(tmpdir(), "local-provider-real-"));
  const program = realServerProgram();
  // It calls one of the app's own tools when offered tools.
  const model = makeTinyModel(program, 8192, "get_current_time");
  const args = ["-m", model, "--alias", "gemma-4-e2b", "--host", "127.0.0.1", "--port", String(await freePort()), "--ctx-size", String(CONTEXT), "-ngl", "99"];
  server = await startServer(program, args);
}, 45 * 60_000);

afterAll(() => {
  server?.child.kill("SIGKILL");
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

const model = () => createLocalModelProvider({ baseUrl: `${server.url}/v1` }).chatModel("gemma-4-e2b");

/** Runs a stream to its end; answers its text, finish reason and the error it ended with, if any. */
async function run(options: { prompt: string; maxOutputTokens?: number; maxRetries?: number } | { messages: ModelMessage[] }) {
  let failure: unknown;
  const onError = ({ error }: { error: unknown }) => void (failure = error);
  const result = "prompt" in options ? streamText({ model: model(), ...options, onError }) : streamText({ model: model(), ...options, onError });
  let text = "";
  for await (const part of result.textStream) text += part;
  const finishReason = failure === undefined ? await result.finishReason : undefined;
  return { text, finishReason, failure };
}

describe("the local provider against the real llama-server", () => {
  it("streams the model's whole answer and ends it as stopped", async () => {
    const { text, finishReason, failure } = await run({ prompt: "hi" });
    expect(failure).toBeUndefined();
    expect(text).toBe(TINY_MODEL.text);
    expect(finishReason).toBe("stop");
  });

  it("ends an answer cut by the token budget with finish reason length", async () => {
    const { text, finishReason } = await run({ prompt: "hi", maxOutputTokens: 3 });
    expect(finishReason).toBe("length");
    expect(TINY_MODEL.text.startsWith(text) && text.length > 0 && text !== TINY_MODEL.text).toBe(true);
  });

  it("fails a prompt longer than the context at once, with the server's message and both token counts", async () => {
    const started = Date.now();
    const { failure } = await run({ prompt: "word ".repeat(CONTEXT * 2), maxRetries: 2 });
    expect(Date.now() - started).toBeLessThan(2000);
    expect(APICallError.isInstance(failure)).toBe(true);
    const error = failure as APICallError;
    expect(error.statusCode).toBe(400);
    expect(error.message).toMatch(/request \(\d+ tokens\) exceeds the available context size \(512 tokens\)/);
  });

  it("fails a picture without a projector with the server's clear error, without asking again", async () => {
    const { failure } = await run({
      messages: [{ role: "user", content: [{ type: "text", text: "what is this" }, { type: "image", image: new Uint8Array([0x89, 0x50, 0x4e, 0x47]), mediaType: "image/png" }] }],
    });
    const message = failure instanceof Error ? failure.message : String(failure);
    expect(message).toMatch(/image input is not supported/);
    expect(message).not.toMatch(/Failed after/);
  });

  it("runs the app's tool the model calls under the default tool choice, then streams the answer after it", async () => {
    const ran: unknown[] = [];
    const tool: ExecutableTool = { spec: findToolSpec("get_current_time")!, execute: async (input) => (ran.push(input), "noon") };
    const events: AgentEvent[] = [];
    for await (const event of runAgentLoop({
      model: model(),
      strategy: "native",
      system: "You are helpful.",
      messages: [{ role: "user", content: "what time is it" }],
      tools: [tool],
      guard: new ToolLoopGuard(),
    })) {
      events.push(event);
    }
    expect(ran).toEqual([{}]);
    expect(events[0]).toEqual({ type: "tool-call", toolName: "get_current_time", input: {}, startedAt: expect.any(Number) });
    const text = events.flatMap((event) => (event.type === "text-delta" ? [event.delta] : [])).join("");
    expect(text).toBe(TINY_MODEL.afterTool);
    expect(events.at(-1)).toEqual({ type: "done" });
  });
});
