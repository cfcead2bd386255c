// The loop for models that call tools themselves: the toolkit runs the steps, this maps its stream.

import { jsonSchema, stepCountIs, streamText, tool, type ToolSet } from "ai";
import { DEFAULT_MAX_ROUNDS, isPlainObject, resultText, type AgentLoopInput } from "./agent-input";
import { loopStoppedText } from "../tools/loop-guard";
import { FAILED_RESULT_PREFIX } from "../tools/approvals";
import { toToolkitMessages } from "../provider/model-messages";
import { streamPlainText } from "../prompts/plain-text";
import { failure, quietErrors } from "../provider/toolkit-stream";
import type { AgentEvent, ExecutableTool } from "@/records/agent-types";
import { isUntrustedSource, unwrapUntrustedResult, wrapUntrustedResult } from "./untrusted";

/**
 * When each call ran, by call id. The toolkit starts a tool as soon as its call is read, before the call
 * reaches this loop's reader, so a step's times are taken here rather than when its events are read.
 */
interface CallTimes {
  clock: () => number;
  started: Map<string, number>;
  ended: Map<string, number>;
}

function toolkitTools(input: AgentLoopInput, times: CallTimes): ToolSet {
  const set: ToolSet = {};
  for (const executable of input.tools) set[executable.spec.name] = toolkitTool(executable, input, times);
  return set;
}

function toolkitTool(executable: ExecutableTool, input: AgentLoopInput, times: CallTimes) {
  const { spec } = executable;
  return tool({
    description: spec.description,
    inputSchema: jsonSchema<Record<string, unknown>>(spec.parameters),
    execute: async (args: unknown, { toolCallId }) => {
      times.started.set(toolCallId, times.clock());
      try {
        const callInput = isPlainObject(args) ? args : {};
        const check = input.guard.observe({ toolName: spec.name, input: callInput });
        if (!check.ok) return loopStoppedText(check.message);
        const text = resultText(await executable.execute(callInput));
        return isUntrustedSource(spec.source) ? wrapUntrustedResult(spec.name, text) : text;
      } finally {
        times.ended.set(toolCallId, times.clock());
      }
    },
  });
}

/** What a step shows when the toolkit answered the call itself with an error; the model reads the toolkit's own. */
export const UNOFFERED_TOOL_TEXT = "That tool isn't available in this chat.";

function callFailedText(input: AgentLoopInput, toolName: string, error: unknown): string {
  if (!input.tools.some((offered) => offered.spec.name === toolName)) return `${FAILED_RESULT_PREFIX}${UNOFFERED_TOOL_TEXT}`;
  return `${FAILED_RESULT_PREFIX}${error instanceof Error ? error.message : String(error)}`;
}

/** The time the toolkit noted for a call, else now (the call's event is the first news of it). */
function takeTime(times: Map<string, number>, id: string, clock: () => number): number {
  const at = times.get(id) ?? clock();
  times.delete(id);
  return at;
}

export async function* runNativeToolLoop(input: AgentLoopInput): AsyncGenerator<AgentEvent> {
  if (input.tools.length === 0) {
    yield* streamPlainText(input);
    if (!input.signal?.aborted) yield { type: "done" };
    return;
  }
  const times: CallTimes = { clock: input.clock ?? Date.now, started: new Map(), ended: new Map() };
  const result = streamText({
    model: input.model,
    system: input.system,
    messages: toToolkitMessages(input.messages),
    tools: toolkitTools(input, times),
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
        yield {
          type: "tool-call",
          toolName: part.toolName,
          input: isPlainObject(part.input) ? part.input : {},
          startedAt: takeTime(times.started, part.toolCallId, times.clock),
        };
        break;
      case "tool-result":
        yield {
          type: "tool-result",
          toolName: part.toolName,
          output: typeof part.output === "string" ? unwrapUntrustedResult(part.output) : resultText(part.output),
          endedAt: takeTime(times.ended, part.toolCallId, times.clock),
        };
        break;
      case "tool-error":
        // A call of a tool this chat doesn't offer, arguments that don't fit the tool, or a tool that threw:
        // the toolkit hands the error to the model as the call's result, and the step ends as failed.
        yield {
          type: "tool-result",
          toolName: part.toolName,
          output: callFailedText(input, part.toolName, part.error),
          endedAt: takeTime(times.ended, part.toolCallId, times.clock),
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
