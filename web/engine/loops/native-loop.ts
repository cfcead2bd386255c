// The loop for models that call tools themselves: the toolkit runs the steps, this maps its stream.

import { jsonSchema, stepCountIs, streamText, tool, type ToolSet } from "ai";
import { DEFAULT_MAX_ROUNDS, isPlainObject, resultText, type AgentLoopInput } from "./agent-input";
import { loopStoppedText } from "../tools/loop-guard";
import { toToolkitMessages } from "../provider/model-messages";
import { streamPlainText } from "../prompts/plain-text";
import { failure, quietErrors } from "../provider/toolkit-stream";
import type { AgentEvent, ExecutableTool } from "@/records/agent-types";
import { isUntrustedSource, unwrapUntrustedResult, wrapUntrustedResult } from "./untrusted";

function toolkitTools(input: AgentLoopInput): ToolSet {
  const set: ToolSet = {};
  for (const executable of input.tools) set[executable.spec.name] = toolkitTool(executable, input);
  return set;
}

function toolkitTool(executable: ExecutableTool, input: AgentLoopInput) {
  const { spec } = executable;
  return tool({
    description: spec.description,
    inputSchema: jsonSchema<Record<string, unknown>>(spec.parameters),
    execute: async (args: unknown) => {
      const callInput = isPlainObject(args) ? args : {};
      const check = input.guard.observe({ toolName: spec.name, input: callInput });
      if (!check.ok) return loopStoppedText(check.message);
      const text = resultText(await executable.execute(callInput));
      return isUntrustedSource(spec.source) ? wrapUntrustedResult(spec.name, text) : text;
    },
  });
}

export async function* runNativeToolLoop(input: AgentLoopInput): AsyncGenerator<AgentEvent> {
  if (input.tools.length === 0) {
    yield* streamPlainText(input);
    if (!input.signal?.aborted) yield { type: "done" };
    return;
  }
  const result = streamText({
    model: input.model,
    system: input.system,
    messages: toToolkitMessages(input.messages),
    tools: toolkitTools(input),
    stopWhen: stepCountIs((input.maxRounds ?? DEFAULT_MAX_ROUNDS) + 1),
    abortSignal: input.signal,
    onError: quietErrors,
  });
  for await (const part of result.fullStream) {
    switch (part.type) {
      case "text-delta":
        if (part.text !== "") yield { type: "text-delta", delta: part.text };
        break;
      case "tool-call":
        // A call whose arguments were not valid JSON arrives with the raw text as its input.
        yield { type: "tool-call", toolName: part.toolName, input: isPlainObject(part.input) ? part.input : {} };
        break;
      case "tool-result":
        yield {
          type: "tool-result",
          toolName: part.toolName,
          output: typeof part.output === "string" ? unwrapUntrustedResult(part.output) : resultText(part.output),
        };
        break;
      case "error":
        if (input.signal?.aborted) return;
        throw failure(part.error);
      case "abort":
        return;
      default:
        break;
    }
  }
  if (!input.signal?.aborted) yield { type: "done" };
}
