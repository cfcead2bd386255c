// Names a new chat from its first exchange, asking the same local model that wrote the reply.

import { askSideTask, readJsonObject } from "../provider/side-task";

export const TITLE_INSTRUCTIONS =
  'Write a short title for this conversation. 3 to 6 words, no quotes, no trailing period, in the language of the user. Answer with one JSON object: {"title": "…"}.';

const MAX_TITLE = 60;
const REPLY_EXCERPT = 500;

export function titlePrompt(userText: string, replyText: string) {
  return { system: [TITLE_INSTRUCTIONS], user: [`User: ${userText}\n\nAssistant: ${replyText.slice(0, REPLY_EXCERPT)}`] };
}

/** The title in a model's answer, or nothing when the answer is unusable. */
export function readTitle(answer: string): string | undefined {
  const parsed = readJsonObject(answer);
  if (!parsed || typeof parsed.title !== "string") return undefined;
  const title = parsed.title
    .trim()
    .replace(/^["“”']+/, "")
    .replace(/["“”'.]+$/, "");
  return title.length >= 1 && title.length <= MAX_TITLE ? title : undefined;
}

export async function titlePass(
  settings: { localBaseUrl: string },
  userText: string,
  replyText: string,
  modelId: string,
): Promise<string | undefined> {
  const answer = await askSideTask(settings, modelId, titlePrompt(userText, replyText), 32);
  return readTitle(answer);
}
