import type { ChatModel } from "../provider/local-provider";
import type { ToolLoopGuard } from "../tools/loop-guard";
import type { ModelMessage } from "../provider/model-messages";
import type { ExecutableTool } from "@/records/agent-types";

export interface AgentLoopInput {
  model: ChatModel;
  strategy: "native" | "router-pass";
  system: string;
  messages: ModelMessage[];
  tools: ExecutableTool[];
  guard: ToolLoopGuard;
  signal?: AbortSignal;
  maxRounds?: number;
  /** The clock a tool step's times are read from (the controller's own), else the system's. */
  clock?: () => number;
}

export const DEFAULT_MAX_ROUNDS = 8;

/** A tool's answer as text: strings as they are, anything else as JSON. */
export function resultText(result: unknown): string {
  if (typeof result === "string") return result;
  return JSON.stringify(result) ?? "null";
}

export function isPlainObject(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}
