// The records the controller keeps, the settings record with its load rule, and the device's memory size.

import type { ToolStep } from "./agent-types";
import type { ApprovalRule, PlanItem, Question } from "./reply-cards";

export interface Attachment {
  id: string;
  kind: "image" | "text";
  name: string;
  mediaType: string;
  bytes: number;
  blobId?: string;
  text?: string;
}

export interface Quote {
  text: string;
  reply?: string;
}

export interface Widget {
  title: string;
  html: string;
  /** How much of the reply's text came before the widget was shown, where the reply shows it. */
  textAt?: number;
}

export interface Message {
  id: string;
  role: "user" | "assistant";
  text: string;
  createdAt: number;
  attachments?: Attachment[];
  quote?: Quote;
  label?: "cloud" | "on-device";
  madeBy?: string;
  imageEngine?: "cloud" | "local";
  images?: string[];
  tools?: ToolStep[];
  plan?: PlanItem[];
  askedQuestions?: number;
  widgets?: Widget[];
  /** A reply that ended with nothing to show: stopped by the user, or failed with this sentence. */
  stopped?: true;
  failed?: string;
  source?: unknown;
  [more: string]: unknown;
}

export interface Thread {
  id: string;
  title: string;
  updatedAt: number;
  messages: Message[];
  projectId?: string;
  pinned?: boolean;
  archived?: boolean;
  cloud?: "cloud" | "local";
  model?: string;
  [more: string]: unknown;
}

export interface QueueItem {
  id: string;
  text: string;
}

export interface PendingQuestion {
  threadId: string;
  questions: Question[];
}

export interface Settings {
  localBaseUrl: string;
  modelName: string;
  speculativeDecoding: boolean;
  cloudUrl: string;
  cloudToken: string;
  memoryEnabled: boolean;
  webSearchNoticeAccepted: boolean;
  webSearch: boolean;
  recentActions: string[];
  approvalRules: ApprovalRule[];
  nativeApps?: boolean;
  nativeAppsNoticeAccepted?: boolean;
  browserAgent?: boolean;
  browserAgentNoticeAccepted?: boolean;
  desktopAgent?: boolean;
  desktopAgentNoticeAccepted?: boolean;
  answerHandoffs?: boolean;
  [more: string]: unknown;
}

export const LARGE_CHAT_MODEL = "nemotron-3.5-bolt-e4b";
export const SMALL_CHAT_MODEL = "gemma-4-e2b";
const SMALL_MODEL_NAMES = new Set([SMALL_CHAT_MODEL, "lfm3-omni-2b", "lfm3-vl-2b"]);

export function defaultSettings(defaultCloudUrl: string): Settings {
  return {
    localBaseUrl: "http://127.0.0.1:18384/v1",
    modelName: LARGE_CHAT_MODEL,
    speculativeDecoding: false,
    cloudUrl: defaultCloudUrl,
    cloudToken: "",
    memoryEnabled: true,
    webSearchNoticeAccepted: false,
    webSearch: false,
    recentActions: [],
    approvalRules: [],
  };
}

export function resolveLocalChatModel(memoryGB: number, modelName: unknown): string {
  if (memoryGB < 16 || (typeof modelName === "string" && SMALL_MODEL_NAMES.has(modelName))) return SMALL_CHAT_MODEL;
  return LARGE_CHAT_MODEL;
}

/** The stored record over the defaults, with the model name and cloud address made usable. */
export function normaliseSettings(stored: unknown, defaultCloudUrl: string): Settings {
  const record = stored !== null && typeof stored === "object" && !Array.isArray(stored) ? (stored as Record<string, unknown>) : {};
  const settings: Settings = { ...defaultSettings(defaultCloudUrl), ...record } as Settings;
  settings.modelName = resolveLocalChatModel(16, settings.modelName);
  if (settings.cloudUrl === "") settings.cloudUrl = defaultCloudUrl;
  return settings;
}

/** The memory size remembered under "memoryGB": a positive number, else none. */
export function storedMemoryGB(value: unknown): number | null {
  return typeof value === "number" && Number.isFinite(value) && value > 0 ? value : null;
}
