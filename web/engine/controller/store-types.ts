// The shape of the controller's state, of what views read, and of what the store is built with.

import type { CloudClientLink } from "./feedback";
import type { ImageServices } from "@/engine/images/generate-image";
import type { Artifact } from "@/documents/artifacts";
import type { DownloadEntry, DownloadProgress } from "@/models/download";
import type { LocalServerResult, ServerState } from "@/models/local-servers";
import type { DeviceProfile } from "@/models/routing";
import type { ToolBridge, ToolSetFactory } from "@/engine/tools/executors";
import type { MemoryFact } from "@/engine/prompts/memory-facts";
import type { Project, ProjectFile } from "@/engine/prompts/projects";
import type { ActionLogEntry, ApprovalRequest } from "@/engine/tools/approvals";
import type { Question, QuestionAnswer } from "@/records/reply-cards";
import type { Attachment, QueueItem, Quote, Settings, Thread } from "@/records/controller-types";
import type { KeyValueStore } from "@/records/storage";
import type { DriverEnv, SyncStatus } from "@/sync/sync-driver";
import type { TokenVault } from "./cloud-token";
import type { LastVoiceCall } from "@/voice/voice-session";

export type { SyncStatus };

/** What the controller needs to know of the signed-in account. */
export interface AccountLink {
  enabled: boolean;
  signedIn: boolean;
  assistantName: string | null;
  getToken(): Promise<string | null>;
  /** The signed-in user; the sync cursor belongs to one account. */
  userId?: string | null;
}

export interface TaskRunHooks {
  note?: string;
  waiting(summary: string | null): void;
}

export interface SendOptions {
  attachments?: Attachment[];
  threadId?: string;
  engine?: "cloud" | "local";
  forceCloud?: boolean;
  replaceFrom?: number;
  quote?: Quote;
  task?: TaskRunHooks;
}

export interface TurnOutcome {
  text: string;
  drop(): void;
}

export interface ControllerDeps {
  store?: KeyValueStore;
  account?: AccountLink;
  /** The account's backend client for feedback and shared pages (`useCloudClient`). */
  cloud?: CloudClientLink;
  defaultCloudUrl?: string;
  isDesktopShell?: () => boolean;
  systemMemoryGB?: () => Promise<number>;
  localServer?: {
    isChatServerHealthy(baseUrl: string): Promise<boolean>;
    getLoadedChatModel(baseUrl: string): Promise<string | null>;
    startChatServer(baseUrl: string, modelId: string, speculative: boolean): Promise<LocalServerResult>;
    isModelPresent(modelId: string): Promise<boolean>;
    removeModelFiles?(modelId: string): Promise<void>;
  };
  downloads?: {
    downloadModel(id: string, onProgress: (p: DownloadProgress) => void): Promise<void>;
    cancelModelDownload(id: string): Promise<void>;
  };
  consent?: { require(): Promise<boolean> };
  /** Where the access token is kept; none keeps it in memory only. */
  tokenVault?: TokenVault | null;
  /** The token the vault held, read before the store is made. */
  cloudToken?: string;
  tools?: ToolSetFactory;
  native?: ToolBridge;
  agent?: ToolBridge;
  getBlob?: (blobId: string) => Promise<string | undefined>;
  /** Runs `show` when the screen next draws; a streamed reply's text reaches the store then. */
  nextFrame?: (show: () => void) => void;
  /** Replaces the servers and the blob store that image requests use. */
  images?: Partial<ImageServices>;
  /** Replaces the canvas that shrinks a picture made for the phone. */
  phoneImageCopy?: (dataUrl: string) => Promise<string>;
  asksForInteractiveAnswer?: (text: string) => boolean;
  loadDeviceId?: () => Promise<string>;
  now?: () => number;
  timeZone?: string;
  fetch?: typeof fetch;
  warn?: (message: string, error: unknown) => void;
  /** Replaces parts of what the sync hook runs on (its session, timers, focus and unload). */
  sync?: Partial<DriverEnv>;
}

export interface PendingQuestionRecord {
  threadId: string;
  questions: Question[];
  resolve(answers: QuestionAnswer[] | null): void;
}

export interface LoadedCollections {
  threads: Thread[];
  memory: MemoryFact[];
  actions: ActionLogEntry[];
  projects: Project[];
  projectFiles: ProjectFile[];
  artifacts: Artifact[];
  settings: Settings;
}

export interface ControllerState extends LoadedCollections {
  activeId: string | null;
  isPrivate: boolean;
  privateChat: Thread | null;
  newChatProject: string | null;
  newChatCloud: boolean;
  imageMode: boolean;
  streaming: boolean;
  notice: string | null;
  pendingApproval: ApprovalRequest | null;
  question: PendingQuestionRecord | null;
  queues: Readonly<Record<string, QueueItem[]>>;
  nextMessage: { threadId: string; text: string } | null;
  runOnCloudRequested: boolean;
  connectedApps: string[];
  server: ServerState;
  serverMsg: string | null;
  startedModel: string | null;
  startedSpeculative: boolean | null;
  downloads: Readonly<Record<string, DownloadEntry>>;
  modelsVersion: number;
  measuredMemory: number | null;
  device: DeviceProfile;
  voiceThreadId: string | null;
  /** The finished call the thread view still shows its ended bar for. */
  lastVoiceCall: LastVoiceCall | null;
  handoffRunning: string | null;
  deviceId: string | undefined;
  syncStatus: SyncStatus;
  account: Omit<AccountLink, "getToken">;
  /** The account's backend client can be reached: feedback and sharing can be sent. */
  feedbackCanSend: boolean;
}

/** The fields views read: the state with what follows from it. */
export interface ControllerView extends ControllerState {
  active: Thread | null;
  pendingQuestion: { threadId: string; questions: Question[] } | null;
  queue: QueueItem[];
  route: "cloud" | "local";
  localChatModel: string;
  chatUsesCloud: boolean;
  retryUsesCloud: boolean;
  retryImageIsLocal: boolean;
  currentProject: Project | null;
  chatMemory: MemoryFact[];
  assistantName: string | null;
}
