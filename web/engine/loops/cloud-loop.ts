// A cloud reply: the cloud writes the answer and runs its own tools, while this Mac runs only the device
// tools it names and sends their results back in the next round.

import { resultText } from "./agent-input";
import { streamCloudChat } from "./cloud-chat";
import { ToolLoopGuard } from "../tools/loop-guard";
import { messageText, type ModelMessage } from "../provider/model-messages";
import type { PackedProject } from "../prompts/project-context";
import { APPLE_TOOL_NAMES, BROWSER_TOOL_NAMES, DESKTOP_TOOL_NAMES } from "../tools/tool-catalog";
import type { AgentEvent, ExecutableTool } from "@/records/agent-types";
import { wrapUntrustedResult } from "./untrusted";

export const CLOUD_DEVICE_TOOL_ROUNDS = 4;
export const CLOUD_AGENT_TOOL_ROUNDS = 10;
export const NOT_AVAILABLE_RESULT = "That tool is not available on this device.";
export const ALREADY_DONE_RESULT = "Already done; do not repeat this call.";

export interface CloudToolCall {
  id: string;
  name: string;
  input: Record<string, unknown>;
}

export type CloudMessage =
  | { role: "user" | "assistant"; content: string }
  | { role: "assistant"; content: string; toolCalls: CloudToolCall[] }
  | { role: "tool"; toolCallId: string; toolName: string; output: string };

export interface CloudLoopInput {
  url: string;
  token: string;
  threadId: string;
  /** The project packed with the cloud budget; its truncated flag is not sent. */
  project?: Omit<PackedProject, "truncated"> & { truncated?: boolean };
  messages: readonly ModelMessage[];
  deviceTools: readonly ExecutableTool[];
  askUser: boolean;
  widgets: boolean;
  signal?: AbortSignal;
  fetch?: typeof fetch;
}

const isDeviceTool = (name: string) =>
  APPLE_TOOL_NAMES.has(name) || BROWSER_TOOL_NAMES.has(name) || DESKTOP_TOOL_NAMES.has(name);

export function cloudToolNames(options: { askUser: boolean; widgets: boolean }, deviceToolNames: readonly string[]): string[] {
  return [...(options.askUser ? ["ask_user"] : []), ...(options.widgets ? ["show_widget"] : []), ...deviceToolNames];
}

function projectForCloud(project: CloudLoopInput["project"]): Record<string, unknown> | undefined {
  if (!project) return undefined;
  const { truncated: _dropped, ...rest } = project;
  return rest;
}

function errorMessage(error: unknown): string {
  if (error instanceof Error) return error.message;
  return typeof error === "string" ? error : String(error);
}

export async function* runCloudLoop(input: CloudLoopInput): AsyncGenerator<AgentEvent> {
  const { signal } = input;
  const agentTools = input.deviceTools.some((t) => BROWSER_TOOL_NAMES.has(t.spec.name) || DESKTOP_TOOL_NAMES.has(t.spec.name));
  const roundsWithDeviceTools = agentTools ? CLOUD_AGENT_TOOL_ROUNDS : CLOUD_DEVICE_TOOL_ROUNDS;
  const conversation: CloudMessage[] = input.messages.map((m) => ({ role: m.role, content: messageText(m, "\n") }));
  const guard = new ToolLoopGuard();
  const project = projectForCloud(input.project);

  for (let round = 0; ; round++) {
    if (signal?.aborted) return;
    const offered = round < roundsWithDeviceTools ? input.deviceTools.map((t) => t.spec.name) : [];
    const tools = cloudToolNames(input, offered);
    const body = {
      threadId: input.threadId,
      ...(tools.length > 0 ? { tools } : {}),
      ...(project ? { project } : {}),
      messages: conversation,
    };
    let roundText = "";
    const calls: CloudToolCall[] = [];
    try {
      for await (const event of streamCloudChat({ url: input.url, token: input.token, body, signal, fetch: input.fetch })) {
        if (event.type === "error") {
          yield { type: "error", message: event.message };
          return;
        }
        if (event.type === "done") continue;
        yield event;
        if (event.type === "text-delta" && typeof event.delta === "string") roundText += event.delta;
        if (event.type === "tool-call" && isDeviceTool(event.toolName)) {
          const input = event.input !== null && typeof event.input === "object" && !Array.isArray(event.input) ? event.input : {};
          calls.push({ id: event.toolCallId ?? `call_${round}_${calls.length}`, name: event.toolName, input });
        }
      }
    } catch (error) {
      if (signal?.aborted) return;
      throw error;
    }
    if (signal?.aborted) return;
    if (calls.length === 0) {
      yield { type: "done" };
      return;
    }
    const results: CloudMessage[] = [];
    for (const call of calls) {
      const check = guard.observe({ toolName: call.name, input: call.input });
      const executable = input.deviceTools.find((t) => t.spec.name === call.name);
      let output: string;
      if (!executable) output = NOT_AVAILABLE_RESULT;
      else if (!check.ok) output = ALREADY_DONE_RESULT;
      else {
        try {
          output = resultText(await executable.execute(call.input));
        } catch (error) {
          output = `Failed: ${errorMessage(error)}`;
        }
      }
      if (signal?.aborted) return;
      yield { type: "tool-result", toolName: call.name, output };
      results.push({
        role: "tool",
        toolCallId: call.id,
        toolName: call.name,
        output: executable ? wrapUntrustedResult(call.name, output) : output,
      });
    }
    conversation.push({ role: "assistant", content: roundText, toolCalls: calls }, ...results);
  }
}
