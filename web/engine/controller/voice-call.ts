// What a voice call asks of the engine: the reply to the call's spoken turns through the local agent loop,
// and how a finished call is kept as messages of its chat.

import { VOICE_CHAT_TITLE } from "./collections-slice";
import { LARGE_CHAT_MODEL, type Message, type Settings, type Thread } from "@/records/controller-types";
import { runAgentLoop } from "../loops/agent-loop";
import { toolStrategyFor } from "../loops/chat-turn";
import { createLocalModelProvider } from "../provider/local-provider";
import type { ModelMessage } from "../provider/model-messages";
import { filterTurnText } from "../loops/stream-filters";
import type { AgentEvent, ExecutableTool } from "@/records/agent-types";
import { clockFor, localTimeZone } from "../prompts/clock";
import type { MemoryFact } from "../prompts/memory-facts";
import { buildVoiceSystemPrompt } from "../prompts/system-prompt";
import type { ApprovalHooks } from "../tools/approvals";
import { agentTools, appleTools, webSearchTools, type ReplyScope, type TokenSource, type ToolBridge } from "../tools/executors";
import { ToolLoopGuard } from "../tools/loop-guard";
import type { DeviceProfile } from "@/models/routing";
import type { LastVoiceCall, VoiceTurn } from "@/voice/voice-session";

export const WEAK_DEVICE_VOICE_NOTICE = "Voice calls need a Mac that can run a local chat model.";
export const SPOKEN_PLACEHOLDER = "(spoken)";
const TITLE_WORDS = 6;

export interface VoiceReplyInput {
  settings: Settings;
  device: DeviceProfile;
  modelId: string;
  turns: readonly VoiceTurn[];
  /** The memory facts in scope for the call's chat; sent only when memory is on. */
  memory: readonly MemoryFact[];
  assistantName: string | null;
  getToken: TokenSource;
  approval: ApprovalHooks;
  native?: ToolBridge;
  agent?: ToolBridge;
  signal: AbortSignal;
  now?: Date;
  timeZone?: string;
  fetch?: typeof fetch;
}

/** The tools a call offers: web search, the Apple apps and the agents, each by its switch. */
export function voiceTools(input: VoiceReplyInput): ExecutableTool[] {
  const scope: ReplyScope = { signal: input.signal, ...(input.fetch ? { fetch: input.fetch } : {}) };
  return [
    ...webSearchTools(input.settings, input.getToken, scope),
    ...appleTools(input.settings, input.native, input.approval, scope),
    ...agentTools(input.settings, input.agent, input.approval, scope),
  ];
}

/** The reply to a call's turns from the local model; earlier messages of the chat are not sent. */
export function voiceReply(input: VoiceReplyInput): AsyncGenerator<AgentEvent> {
  const { settings, device, modelId } = input;
  const tools = voiceTools(input);
  const names = tools.map((tool) => tool.spec.name);
  const system = buildVoiceSystemPrompt(
    {
      compact: device.platform === "iphone",
      clock: clockFor(input.now ?? new Date(), input.timeZone ?? localTimeZone()),
      assistantName: input.assistantName,
      memoryFacts: settings.memoryEnabled ? input.memory.filter((fact) => fact.enabled) : [],
      availableTools: names,
      webSearch: names.includes("web_search"),
    },
    { compact: true },
  );
  const messages: ModelMessage[] = input.turns.map((turn) => ({ role: turn.role, content: turn.text }));
  // This model keeps its spoken style only when the template is told the conversation is spoken.
  const provider = createLocalModelProvider({
    baseUrl: settings.localBaseUrl,
    ...(modelId === LARGE_CHAT_MODEL ? { chatTemplateKwargs: { conversational_mode: true } } : {}),
    ...(input.fetch ? { fetch: input.fetch } : {}),
  });
  return filterTurnText(
    runAgentLoop({
      model: provider.chatModel(modelId),
      strategy: toolStrategyFor(modelId, device),
      system,
      messages,
      tools,
      guard: new ToolLoopGuard(),
      signal: input.signal,
    }),
  );
}

/**
 * A chat's title from a call: the first six words of the first user turn that says something, without
 * the full stops, commas and other marks that end them; null when nothing is left to name it by.
 */
export function voiceCallTitle(turns: readonly VoiceTurn[]): string | null {
  const first = turns.find((turn) => turn.role === "user" && turn.text.trim() !== "");
  if (!first) return null;
  const words = first.text.trim().split(/\s+/).slice(0, TITLE_WORDS).join(" ");
  let end = words.length;
  while (end > 0 && ".,!?;:".includes(words[end - 1])) end--;
  return end === 0 ? null : words.slice(0, end);
}

/** A call's turns as messages of its chat: replies are marked as made on this device. */
export function voiceMessages(turns: readonly VoiceTurn[], newId: () => string): Message[] {
  return turns.map((turn) => ({
    id: newId(),
    role: turn.role,
    text: turn.text === "" ? SPOKEN_PLACEHOLDER : turn.text,
    createdAt: turn.at,
    voice: true,
    ...(turn.role === "assistant" ? { label: "on-device" as const } : {}),
  }));
}

export type StoredCall =
  | { kind: "unchanged" }
  | { kind: "delete" }
  | { kind: "append"; thread: Thread };

/** What a finished call does to its chat: an empty new chat goes away, otherwise its turns are appended. */
export function storeVoiceCall(thread: Thread, messages: readonly Message[], durationMs: number, turns: readonly VoiceTurn[], now: number): StoredCall {
  if (messages.length === 0) return thread.messages.length === 0 ? { kind: "delete" } : { kind: "unchanged" };
  const appended = messages.map((message, index) => (index === messages.length - 1 ? { ...message, voiceCallMs: durationMs } : message));
  const title = thread.title === VOICE_CHAT_TITLE ? (voiceCallTitle(turns) ?? thread.title) : thread.title;
  return { kind: "append", thread: { ...thread, title, updatedAt: now, messages: [...thread.messages, ...appended] } };
}

/** The ended bar's record: the call's chat, its length and its last reply, when the call said anything. */
export function lastVoiceCallOf(threadId: string, messages: readonly Message[], durationMs: number): LastVoiceCall | null {
  if (messages.length === 0) return null;
  const lastReply = messages.findLast((message) => message.role === "assistant");
  return { threadId, durationMs, messageId: lastReply?.id ?? null };
}
