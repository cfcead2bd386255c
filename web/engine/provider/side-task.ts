// Small jobs the local chat model does beside a reply (a title, a memory decision). Each is one request
// that must answer one JSON object; the reader takes the text from the first "{" to the last "}".

import { generateText } from "ai";
import { localChatModelFor } from "./local-provider";

export interface SideTaskPrompt {
  system: string[];
  user: string[];
}

/** The text from the first "{" to the last "}", or nothing when there is no such span. */
export function extractJsonObject(text: string): string | undefined {
  const start = text.indexOf("{");
  const end = text.lastIndexOf("}");
  if (start < 0 || end <= start) return undefined;
  return text.slice(start, end + 1);
}

/** The parsed object of an answer, or nothing for an answer without one or with broken JSON. */
export function readJsonObject(text: string): Record<string, unknown> | undefined {
  const span = extractJsonObject(text);
  if (span === undefined) return undefined;
  try {
    const value: unknown = JSON.parse(span);
    return value !== null && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : undefined;
  } catch {
    return undefined;
  }
}

/** One non-streamed request at temperature 0; the system messages become the instructions. */
export async function askSideTask(
  settings: { localBaseUrl: string },
  modelId: string,
  prompt: SideTaskPrompt,
  maxOutputTokens?: number,
  signal?: AbortSignal,
): Promise<string> {
  const result = await generateText({
    model: localChatModelFor(settings, modelId),
    system: prompt.system.join("\n\n"),
    messages: prompt.user.map((content) => ({ role: "user" as const, content })),
    temperature: 0,
    ...(maxOutputTokens !== undefined ? { maxOutputTokens } : {}),
    ...(signal ? { abortSignal: signal } : {}),
  });
  return result.text;
}
