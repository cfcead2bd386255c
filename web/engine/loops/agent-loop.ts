import type { AgentLoopInput } from "./agent-input";
import { runNativeToolLoop } from "./native-loop";
import { runRoutedToolLoop } from "./routed-loop";
import type { AgentEvent } from "@/records/agent-types";
import { UNTRUSTED_RESULTS_NOTE } from "./untrusted";

/** A local reply: the model's own tool calls, or the routed loop for models without them. */
export async function* runAgentLoop(input: AgentLoopInput): AsyncGenerator<AgentEvent> {
  const fetchesOutside = input.tools.some((t) => t.spec.source !== "system");
  const system = fetchesOutside ? `${input.system}\n\n${UNTRUSTED_RESULTS_NOTE}` : input.system;
  const loop = input.strategy === "native" ? runNativeToolLoop : runRoutedToolLoop;
  yield* loop({ ...input, system });
}
