// This folder holds how a reply is produced: the chat turn (this file, the entry the controller calls), the
// agent loops on-device and in the cloud, the model provider and the filters over what streams back.
//
// One reply as a stream of events: the messages for the model, the tools of this turn, the system prompt,
// and either the cloud loop or a local agent loop, with the text filters over whatever comes out.

import type { ApprovalHooks } from "../tools/approvals";
import { runAgentLoop } from "./agent-loop";
import { packAttachmentsIntoPrompt } from "@/documents/packing";
import { replyTools, type QuestionHooks, type ToolBridge, type ToolSetFactory } from "../tools/executors";
import { WIDGET_GUIDANCE } from "../tools/widgets";
import { clockFor, localTimeZone, stampMessage, type Clock } from "../prompts/clock";
import { runCloudLoop } from "./cloud-loop";
import type { Attachment, Message, Settings } from "@/records/controller-types";
import { withIntentCheck } from "../tools/intent-check";
import { localChatModelFor } from "../provider/local-provider";
import { ToolLoopGuard } from "../tools/loop-guard";
import type { MemoryFact } from "../prompts/memory-facts";
import type { ModelMessage, ModelMessagePart } from "../provider/model-messages";
import { CLOUD_PROJECT_BUDGET, packProjectContext, type ContextBudget } from "../prompts/project-context";
import type { TurnProject } from "../prompts/projects";
import { QUESTION_PLAN_GUIDANCE } from "../tools/questions-and-plan";
import { filterTurnText } from "./stream-filters";
import { APPLE_GUIDANCE, BROWSER_GUIDANCE, DESKTOP_GUIDANCE, buildChatSystemPrompt } from "../prompts/system-prompt";
import { APPLE_TOOL_NAMES, BROWSER_TOOL_NAMES, DESKTOP_TOOL_NAMES } from "../tools/tool-catalog";
import type { AgentEvent } from "@/records/agent-types";
import { cleanAssistantHistory } from "./untrusted";
import { catalogEntry } from "@/models/catalog";
import { chooseChatRoute, projectContextBudget, type DeviceProfile } from "@/models/routing";

export interface TurnRequest {
  settings: Settings;
  device: DeviceProfile;
  history: readonly Message[];
  userText: string;
  memory: readonly MemoryFact[];
  project?: TurnProject;
  useCloud: boolean;
  threadId: string;
  signal?: AbortSignal;
  getToken: () => Promise<string | null>;
  assistantName?: string | null;
  connectedApps: readonly string[];
  approval?: ApprovalHooks;
  native?: ToolBridge;
  agent?: ToolBridge;
  questions?: QuestionHooks;
  widgets: boolean;
  localWidgets: boolean;
  attachments?: readonly Attachment[];
  imageUrls?: readonly string[];
  modelId?: string;
  taskNote?: string;
  /** The tool executors; the reply's whole offer unless a caller hands in its own. */
  tools?: ToolSetFactory;
  now?: Date;
  /** The clock of the reply's tool step times. */
  clock?: () => number;
  timeZone?: string;
  fetch?: typeof fetch;
  /** How a local reply's request is sent; the page's own fetch unless given. */
  modelFetch?: typeof fetch;
}

/** The settings of a private chat: nothing that leaves the device, and no memory. */
export function privateChatSettings(settings: Settings): Settings {
  return {
    ...settings,
    cloudUrl: "",
    cloudToken: "",
    webSearch: false,
    webSearchNoticeAccepted: false,
    nativeApps: false,
    browserAgent: false,
    desktopAgent: false,
    memoryEnabled: false,
  };
}

export interface InteractiveRouteInput {
  interactive: boolean;
  deviceWidgets: boolean;
  cloudReachable: boolean;
  forceCloud?: boolean;
}

export function chooseInteractiveRoute(input: InteractiveRouteInput): { cloud: boolean; localWidgets: boolean } | null {
  if (!input.interactive) return null;
  if (input.forceCloud && input.cloudReachable) return { cloud: true, localWidgets: false };
  if (input.deviceWidgets) return { cloud: false, localWidgets: true };
  if (input.cloudReachable) return { cloud: true, localWidgets: false };
  return { cloud: false, localWidgets: false };
}

export function toolStrategyFor(modelId: string, device: DeviceProfile): "native" | "router-pass" {
  const entry = catalogEntry(modelId);
  if (entry) return entry.capabilities.tools === "native" ? "native" : "router-pass";
  const route = chooseChatRoute(device);
  return route.kind === "local" && route.strategy === "native-tools" ? "native" : "router-pass";
}

/** The earlier messages as the model sees them, then the new one with its time stamp and photos. */
export function buildTurnMessages(
  history: readonly Message[],
  text: string,
  clock: Clock,
  attachments?: readonly Attachment[],
  imageUrls?: readonly string[],
): ModelMessage[] {
  const messages: ModelMessage[] = history.map((message) =>
    message.role === "user"
      ? { role: "user", content: packAttachmentsIntoPrompt(message.text, message.attachments) }
      : { role: "assistant", content: cleanAssistantHistory(message.text) },
  );
  const content = packAttachmentsIntoPrompt(stampMessage(text, clock), attachments);
  if (imageUrls && imageUrls.length > 0) {
    const parts: ModelMessagePart[] = [...imageUrls.map((image) => ({ type: "image" as const, image })), { type: "text", text: content }];
    messages.push({ role: "user", content: parts });
  } else {
    messages.push({ role: "user", content });
  }
  return messages;
}

function packForPrompt(project: TurnProject, budget: ContextBudget) {
  return packProjectContext(
    { name: project.name, ...(project.bot ? { kind: "bot" as const } : {}), description: project.description, instructions: project.instructions },
    project.files,
    budget,
  );
}

function failureText(error: unknown): string {
  if (error instanceof Error) return error.message;
  return typeof error === "string" ? error : String(error);
}

export async function* chatTurnEvents(request: TurnRequest): AsyncGenerator<AgentEvent> {
  try {
    yield* turnEvents(request);
  } catch (error) {
    if (request.signal?.aborted) return;
    yield { type: "error", message: failureText(error) };
  }
}

export const isDeviceTool = (name: string) => APPLE_TOOL_NAMES.has(name) || BROWSER_TOOL_NAMES.has(name) || DESKTOP_TOOL_NAMES.has(name);

async function* turnEvents(request: TurnRequest): AsyncGenerator<AgentEvent> {
  const { settings, device } = request;
  const approval = withIntentCheck({
    useCloud: request.useCloud,
    approval: request.approval,
    settings,
    getToken: request.getToken,
    signal: request.signal,
    userText: request.userText,
    history: request.history,
    ...(request.fetch ? { fetch: request.fetch } : {}),
  });
  const clock = clockFor(request.now ?? new Date(), request.timeZone ?? localTimeZone());
  const text = request.taskNote ? `${request.userText}\n\n${request.taskNote}` : request.userText;
  const messages = buildTurnMessages(request.history, text, clock, request.attachments, request.imageUrls);
  const modelId = request.modelId ?? settings.modelName;
  const makeTools = request.tools ?? replyTools;
  const toolBase = {
    settings,
    getToken: request.getToken,
    connectedApps: request.connectedApps,
    approval,
    native: request.native,
    agent: request.agent,
    questions: request.questions,
    ...(request.signal ? { signal: request.signal } : {}),
    ...(request.fetch ? { fetch: request.fetch } : {}),
  };

  if (request.useCloud) {
    const token = await request.getToken();
    if (!token) {
      yield { type: "error", message: "Sign in to use cloud chat." };
      return;
    }
    const deviceTools = makeTools({ ...toolBase, questionsOn: false, widgetsOn: false }).filter((t) => isDeviceTool(t.spec.name));
    yield* runCloudLoop({
      url: settings.cloudUrl,
      token,
      threadId: request.threadId,
      ...(request.project ? { project: packForPrompt(request.project, CLOUD_PROJECT_BUDGET) } : {}),
      messages,
      deviceTools,
      askUser: request.questions !== undefined,
      widgets: request.widgets,
      signal: request.signal,
      ...(request.fetch ? { fetch: request.fetch } : {}),
    });
    return;
  }

  const strategy = toolStrategyFor(modelId, device);
  const entry = catalogEntry(modelId);
  const questionsOn = strategy === "native" && request.questions !== undefined;
  const widgetsOn = request.localWidgets && strategy === "native" && entry?.capabilities.widgets === true;
  const tools = makeTools({ ...toolBase, questionsOn, widgetsOn });
  const names = tools.map((t) => t.spec.name);
  const guidance: string[] = [];
  if (questionsOn) guidance.push(...QUESTION_PLAN_GUIDANCE);
  if (widgetsOn) guidance.push(WIDGET_GUIDANCE);
  if (names.some((n) => APPLE_TOOL_NAMES.has(n))) guidance.push(...APPLE_GUIDANCE);
  if (names.some((n) => BROWSER_TOOL_NAMES.has(n))) guidance.push(...BROWSER_GUIDANCE);
  if (names.some((n) => DESKTOP_TOOL_NAMES.has(n))) guidance.push(...DESKTOP_GUIDANCE);
  const system = buildChatSystemPrompt({
    compact: device.platform === "iphone",
    clock,
    assistantName: request.project?.bot ? request.project.name : request.assistantName,
    memoryFacts: settings.memoryEnabled ? request.memory.filter((f) => f.enabled) : [],
    availableTools: names,
    connectedApps: request.connectedApps,
    webSearch: names.includes("web_search"),
    extraGuidance: guidance,
    project: request.project ? packForPrompt(request.project, projectContextBudget(device)) : null,
  });
  yield* runAgentLoop({
    model: localChatModelFor(settings, modelId, request.modelFetch),
    strategy,
    system,
    messages,
    tools,
    guard: new ToolLoopGuard(),
    signal: request.signal,
    ...(request.clock ? { clock: request.clock } : {}),
  });
}

/** The reply's events with stamps and tool-result tags taken out of its text. */
export function runChatTurn(request: TurnRequest): AsyncGenerator<AgentEvent> {
  return filterTurnText(chatTurnEvents(request));
}
