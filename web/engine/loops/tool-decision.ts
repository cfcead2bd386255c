// For models without native tool calls: whether a message needs a tool at all, and one request that
// picks the next tool as a JSON object.

import { generateText } from "ai";
import { isPlainObject } from "./agent-input";
import type { ChatModel } from "../provider/local-provider";
import { toToolkitMessages, type ModelMessage } from "../provider/model-messages";
import type { ExecutableTool } from "@/records/agent-types";
import { stripLeadingStamp } from "./untrusted";

const GREETING =
  /^\s*(?:hi|hello|hey|yo|hiya|howdy|good morning|good afternoon|good evening|thanks|thank you|thx|cheers|bye|goodbye|how are you|how'?s it going|how is it going|what'?s up|sup|who are you|what are you|what can you do|what'?s your name|lol|haha|nice|cool|great|wow)\b[\s\w',!.?]{0,24}$/i;
const WRITING =
  /^\s*(?:write|rewrite|draft|compose|translate|proofread|paraphrase|tell me a joke|tell me a story|give me a poem|give me a haiku|give me a joke|give me a story)\b/i;
const TOOL_HINT =
  /https?:\/\/|www\.|\b(?:search|look up|lookup|web|online|news|latest|current|today|tomorrow|tonight|calendar|email|mail|inbox|note|notes|send|save|fetch|open|read|time|date|day|week|weekend|schedule|meeting|remind|reminds|reminder|reminders|alarm|timer|wake)\b/i;

export function needsToolDecision(lastUserText: string): boolean {
  const text = stripLeadingStamp(lastUserText);
  if (TOOL_HINT.test(text)) return true;
  return !(GREETING.test(text) || WRITING.test(text));
}

export function decisionPrompt(tools: readonly ExecutableTool[]): string {
  const schemas = Object.fromEntries(tools.map((t) => [t.spec.name, t.spec.parameters]));
  const indented = JSON.stringify(schemas, null, 2)
    .split("\n")
    .map((line) => `  ${line}`)
    .join("\n");
  return [
    "You decide the next action for the assistant. Answer with one JSON object and nothing else.",
    "Choose either a tool call or no tool.",
    "",
    "JSON shape:",
    '{"tool": string | null, "input": object | null}',
    "",
    `Tools: ${tools.map((t) => t.spec.name).join(", ")}.`,
    "Schemas:",
    indented,
    "",
    "Rules:",
    '- "tool" is one of the tool names, or null when no tool is needed.',
    '- "input" must match the tool schema; use {} for tools without parameters.',
    '- If the user just wants a normal answer, use {"tool": null, "input": null}.',
  ].join("\n");
}

export interface ToolDecision {
  tool: string | null;
  input: Record<string, unknown>;
}

/** Reads the decision from the first "{" to the last "}"; anything unusable means no tool. */
export function readToolDecision(answer: string, toolNames: readonly string[]): ToolDecision {
  const start = answer.indexOf("{");
  const end = answer.lastIndexOf("}");
  if (start < 0 || end < start) return { tool: null, input: {} };
  let parsed: unknown;
  try {
    parsed = JSON.parse(answer.slice(start, end + 1));
  } catch {
    return { tool: null, input: {} };
  }
  if (!isPlainObject(parsed)) return { tool: null, input: {} };
  const tool = typeof parsed.tool === "string" && toolNames.includes(parsed.tool) ? parsed.tool : null;
  return { tool, input: isPlainObject(parsed.input) ? parsed.input : {} };
}

export async function chooseNextTool(options: {
  model: ChatModel;
  system: string;
  messages: ModelMessage[];
  tools: readonly ExecutableTool[];
  signal?: AbortSignal;
}): Promise<ToolDecision> {
  const result = await generateText({
    model: options.model,
    system: `${options.system}\n\n${decisionPrompt(options.tools)}`,
    messages: toToolkitMessages(options.messages),
    temperature: 0,
    maxOutputTokens: 384,
    abortSignal: options.signal,
  });
  return readToolDecision(result.text, options.tools.map((t) => t.spec.name));
}
