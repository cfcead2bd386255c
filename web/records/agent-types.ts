// Shapes shared by the tool catalogue, the agent loops and the views that show a reply's tool work.

export type ToolSource = "parallel" | "composio" | "native" | "system";
export type ToolRisk = "read" | "write" | "destructive";

/** A JSON Schema node as handed to a model: plain data, passed on unchanged. */
export type JsonSchema = { [key: string]: unknown };

export interface ToolParameters extends JsonSchema {
  type: "object";
  properties: Record<string, JsonSchema>;
  required?: string[];
}

export interface ToolSpec {
  name: string;
  description: string;
  source: ToolSource;
  risk: ToolRisk;
  parameters: ToolParameters;
}

export interface ExecutableTool {
  spec: ToolSpec;
  execute(input: Record<string, unknown>): Promise<unknown>;
}

export interface ToolStep {
  name: string;
  input: unknown;
  startedAt: number;
  output?: string;
  endedAt?: number;
  /** How much of the reply's text came before this step; the reply reads on in a new paragraph there. */
  textAt?: number;
}

/**
 * One step of a reply as it streams. The cloud may send event kinds of its own; they pass through
 * untouched and reach consumers under this type, so a switch over `type` needs a default branch.
 */
export type AgentEvent =
  | { type: "text-delta"; delta: string }
  | { type: "tool-call"; toolName: string; input: Record<string, unknown>; toolCallId?: string; startedAt?: number }
  | { type: "tool-result"; toolName: string; output: string; endedAt?: number }
  | { type: "round"; index: number }
  | { type: "error"; message: string }
  | { type: "done" };
