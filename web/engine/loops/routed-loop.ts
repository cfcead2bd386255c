// The loop for models without native tool calls: one decision request per round picks at most one
// tool, its result goes back as a user message, and the reply is written as plain text at the end.

import { generateText } from "ai";
import { DEFAULT_MAX_ROUNDS, resultText, type AgentLoopInput } from "./agent-input";
import { loopStoppedText } from "../tools/loop-guard";
import { messageText, toToolkitMessages, type ModelMessage } from "../provider/model-messages";
import { streamPlainText } from "../prompts/plain-text";
import { dropExampleLines } from "../prompts/system-prompt";
import { chooseNextTool, needsToolDecision } from "./tool-decision";
import type { AgentEvent } from "@/records/agent-types";
import { isUntrustedSource, wrapUntrustedResult } from "./untrusted";

const DECIDE_AGAIN =
  "Decide the next action again. To answer now, use only these results to answer my last question in a few sentences; do not repeat earlier example replies.";

function lastUserText(messages: readonly ModelMessage[]): string {
  for (let i = messages.length - 1; i >= 0; i--) {
    if (messages[i].role === "user") return messageText(messages[i], " ");
  }
  return "";
}

export async function* runRoutedToolLoop(input: AgentLoopInput): AsyncGenerator<AgentEvent> {
  const { signal } = input;
  if (input.tools.length === 0) {
    yield* streamPlainText(input);
    if (!signal?.aborted) yield { type: "done" };
    return;
  }
  const working: ModelMessage[] = [...input.messages];
  let usedTool = false;
  const finalSystem = () => (usedTool ? dropExampleLines(input.system) : input.system);
  const maxRounds = input.maxRounds ?? DEFAULT_MAX_ROUNDS;

  for (let round = 0; round < maxRounds; round++) {
    if (signal?.aborted) return;
    yield { type: "round", index: round };
    const decision =
      round === 0 && !needsToolDecision(lastUserText(working))
        ? { tool: null, input: {} }
        : await chooseNextTool({ model: input.model, system: input.system, messages: working, tools: input.tools, signal });
    if (signal?.aborted) return;
    const chosen = decision.tool === null ? undefined : input.tools.find((t) => t.spec.name === decision.tool);
    if (!chosen) {
      yield* streamPlainText({ model: input.model, system: finalSystem(), messages: working, signal });
      if (!signal?.aborted) yield { type: "done" };
      return;
    }
    const check = input.guard.observeRound([{ toolName: chosen.spec.name, input: decision.input }]);
    if (!check.ok) {
      const blocked = await generateText({
        model: input.model,
        system: input.system,
        messages: toToolkitMessages([
          ...working,
          {
            role: "user",
            content: `A tool call was blocked: ${check.reason}. ${loopStoppedText(check.message)} Answer the user from what you already have.`,
          },
        ]),
        abortSignal: signal,
      });
      if (signal?.aborted) return;
      if (blocked.text !== "") yield { type: "text-delta", delta: blocked.text };
      yield { type: "done" };
      return;
    }
    const clock = input.clock ?? Date.now;
    yield { type: "tool-call", toolName: chosen.spec.name, input: decision.input, startedAt: clock() };
    const output = resultText(await chosen.execute(decision.input));
    const endedAt = clock();
    if (signal?.aborted) return;
    yield { type: "tool-result", toolName: chosen.spec.name, output, endedAt };
    const shown = isUntrustedSource(chosen.spec.source) ? wrapUntrustedResult(chosen.spec.name, output) : output;
    working.push({ role: "user", content: `Tool result for ${chosen.spec.name}:\n${shown}\n\n${DECIDE_AGAIN}` });
    usedTool = true;
  }
  yield* streamPlainText({ model: input.model, system: finalSystem(), messages: working, signal });
  if (!signal?.aborted) yield { type: "done" };
}
