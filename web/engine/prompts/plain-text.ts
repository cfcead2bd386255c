import { streamText } from "ai";
import type { ChatModel } from "../provider/local-provider";
import { toToolkitMessages, type ModelMessage } from "../provider/model-messages";
import { failure, quietErrors } from "../provider/toolkit-stream";
import type { AgentEvent } from "@/records/agent-types";

export interface PlainTextInput {
  model: ChatModel;
  system: string;
  messages: ModelMessage[];
  signal?: AbortSignal;
}

/** A reply without tools: the model's text as it streams. Ends quietly when aborted. */
export async function* streamPlainText(input: PlainTextInput): AsyncGenerator<AgentEvent> {
  const result = streamText({
    model: input.model,
    system: input.system,
    messages: toToolkitMessages(input.messages),
    abortSignal: input.signal,
    onError: quietErrors,
  });
  for await (const part of result.fullStream) {
    if (part.type === "text-delta") {
      if (part.text !== "") yield { type: "text-delta", delta: part.text };
    } else if (part.type === "error") {
      if (input.signal?.aborted) return;
      throw failure(part.error);
    } else if (part.type === "abort") {
      return;
    }
  }
}
