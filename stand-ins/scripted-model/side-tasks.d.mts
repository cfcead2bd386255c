// The types of side-tasks.mjs for the app's tests, which feed it the app's own requests.

export interface ChatRequest {
  messages?: readonly { role?: string; content?: unknown }[];
}

export interface ScriptedReply {
  text: string;
}

export function sideTaskReply(body: ChatRequest): ScriptedReply | null;
export function unscriptedReply(body: ChatRequest): ScriptedReply;
