// The page's one owner of the chat data: a store with subscribe, framework-free so that every operation
// can be driven from tests. Every change replaces whole values; after each change the write-back of the
// stored collections, the server check and the dispatcher of the next turn look at what changed.

import { addArtifactVersion, ArtifactError, createArtifact, isValidArtifact, type Artifact, type ArtifactInput } from "@/documents/artifacts";
import { catalogEntry } from "@/models/catalog";
import { cancelModelDownload, downloadModel, formatGigabytes, type DownloadProgress } from "@/models/download";
import { getLoadedChatModel, isChatServerHealthy, startChatServer, type LocalServerResult } from "@/models/local-servers";
import { isModelPresent } from "@/models/model-files";
import { chooseChatRoute, type DeviceProfile } from "@/models/routing";
import { invoke, isDesktopShell } from "@/shell/host";
import { DEFAULT_CLOUD_URL } from "@/sync/cloud-config";
import { ApprovalQueue } from "../tools/approval-queue";
import { addActionLogEntry, type ActionLogEntry, type ActionRecord, type ApprovalHooks, type ApprovalRequest } from "../tools/approvals";
import { readWidgetAwaitingWidgets, type ToolBridge, type ToolSetFactory } from "../loops/chat-turn-pending";
import { privateChatSettings, runChatTurn, chooseInteractiveRoute, type TurnRequest } from "../loops/chat-turn";
import { getBlob } from "@/engine/images/blob-store";
import { generateImage, type ImageOptions, type ImageServices } from "@/engine/images/generate-image";
import { cloudConsent } from "./consent";
import {
  LARGE_CHAT_MODEL,
  normaliseSettings,
  resolveLocalChatModel,
  storedMemoryGB,
  type Attachment,
  type Message,
  type QueueItem,
  type Quote,
  type Settings,
  type Thread,
  type Widget,
} from "./controller-types";
import { makeId } from "./ids";
import { memoryPass, savedToMemoryNotice, type MemoryFact } from "../prompts/memory-facts";
import {
  factsInScope,
  newBot,
  newProject,
  newProjectFile,
  projectForTurn,
  type BotOptions,
  type Project,
  type ProjectFile,
} from "../prompts/projects";
import { formatQuestionAnswers, parsePlan, parseQuestions, type Question, type QuestionAnswer } from "../tools/questions-and-plan";
import { loadStored, pageStorage, saveStored, type KeyValueStore } from "./storage";
import { titlePass } from "../prompts/titles";
import type { AgentEvent, ToolStep } from "../loops/types";

export const STORAGE_FULL_NOTICE = "Your last change couldn't be saved: this Mac's storage for Morvo AI is full. Delete old chats or files to make room.";
export const HANDOFF_BUSY_NOTICE = "This Mac is answering a request from your iPhone. Try again in a moment.";
export const PHOTOS_STAY_NOTICE =
  "Photos stay on this Mac. Turn off “Use cloud for this chat” to ask about them (web search works with photos on this Mac).";
export const SIGN_IN_FOR_CLOUD_NOTICE = "Sign in to use cloud chat.";
export const CLOUD_NOT_CONFIGURED_NOTICE = "Cloud chat isn't configured yet. Add the cloud URL in Settings.";
export const CLOUD_CONSENT_NOTICE = "Cloud chat needs your OK to share with cloud AI. This chat can still answer on this Mac.";
export const VOICE_CHAT_TITLE = "Voice chat";
export const NEW_CHAT_TITLE = "New chat";
export const PRIVATE_CHAT_TITLE = "Private chat";
export const SEE_ATTACHED = "(see attached)";

const IN_APP_TOOLS = new Set(["ask_user", "update_plan", "show_widget"]);
const MAX_WIDGETS = 2;

export type ServerState = "unknown" | "missing" | "starting" | "up" | "error" | "down";
export type SyncStatus = "off" | "syncing" | "synced" | { error: string };

export interface DownloadEntry extends DownloadProgress {
  error?: string;
}

/** What the controller needs to know of the signed-in account. */
export interface AccountLink {
  enabled: boolean;
  signedIn: boolean;
  assistantName: string | null;
  getToken(): Promise<string | null>;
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
  defaultCloudUrl?: string;
  isDesktopShell?: () => boolean;
  systemMemoryGB?: () => Promise<number>;
  localServer?: {
    isChatServerHealthy(baseUrl: string): Promise<boolean>;
    getLoadedChatModel(baseUrl: string): Promise<string | null>;
    startChatServer(baseUrl: string, modelId: string, speculative: boolean): Promise<LocalServerResult>;
    isModelPresent(modelId: string): Promise<boolean>;
  };
  downloads?: {
    downloadModel(id: string, onProgress: (p: DownloadProgress) => void): Promise<void>;
    cancelModelDownload(id: string): Promise<void>;
  };
  consent?: { require(): Promise<boolean> };
  tools?: ToolSetFactory;
  native?: ToolBridge;
  agent?: ToolBridge;
  getBlob?: (blobId: string) => Promise<string | undefined>;
  /** Replaces the servers and the blob store that image requests use. */
  images?: Partial<ImageServices>;
  asksForInteractiveAnswer?: (text: string) => boolean;
  loadDeviceId?: () => Promise<string>;
  now?: () => number;
  timeZone?: string;
  fetch?: typeof fetch;
  warn?: (message: string, error: unknown) => void;
}

interface PendingQuestionRecord {
  threadId: string;
  questions: Question[];
  resolve(answers: QuestionAnswer[] | null): void;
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
  handoffRunning: string | null;
  deviceId: string | undefined;
  syncStatus: SyncStatus;
  account: Omit<AccountLink, "getToken">;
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

const COLLECTIONS = ["threads", "memory", "actions", "projects", "projectFiles", "artifacts", "settings"] as const;
type CollectionName = (typeof COLLECTIONS)[number];

type Updater<T> = T | ((current: T) => T);
const apply = <T,>(value: Updater<T>, current: T): T => (typeof value === "function" ? (value as (c: T) => T)(current) : value);

const asArray = <T,>(value: unknown): T[] => (Array.isArray(value) ? (value as T[]) : []);

/**
 * Threads that come back empty from a voice call are dropped; nothing else is. Handoff requests left
 * "working" are set back to waiting once the handoff module lands.
 */
export function loadThreads(value: unknown): Thread[] {
  return asArray<Thread>(value).filter((t) => !(t?.title === VOICE_CHAT_TITLE && asArray(t?.messages).length === 0));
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

export function loadCollections(store: KeyValueStore | undefined, defaultCloudUrl: string): LoadedCollections {
  return {
    threads: loadThreads(loadStored<unknown>("threads", [], store)),
    memory: asArray(loadStored<unknown>("memory", [], store)),
    actions: asArray(loadStored<unknown>("actions", [], store)),
    projects: asArray(loadStored<unknown>("projects", [], store)),
    projectFiles: asArray(loadStored<unknown>("projectFiles", [], store)),
    artifacts: asArray(loadStored<unknown>("artifacts", [], store)).filter(isValidArtifact) as Artifact[],
    settings: normaliseSettings(loadStored<unknown>("settings", null, store), defaultCloudUrl),
  };
}

function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  return typeof error === "string" ? error : String(error);
}

/** Whether a show_widget result says the widget was not shown. */
function widgetRefused(output: string): boolean {
  try {
    const parsed: unknown = JSON.parse(output);
    return parsed !== null && typeof parsed === "object" && (parsed as Record<string, unknown>).shown === false;
  } catch {
    return false;
  }
}

export class VuriStore {
  private state: ControllerState;
  private view: ControllerView | null = null;
  private readonly listeners = new Set<() => void>();
  private readonly deps: Required<Pick<ControllerDeps, "now" | "warn" | "isDesktopShell">> & ControllerDeps;
  private readonly store: KeyValueStore | undefined;
  private readonly approvals = new ApprovalQueue();
  private abort: AbortController | null = null;
  private started = false;
  private lastCheckKey: string | null = null;
  private starting: { model: string; speculative: boolean; done: Promise<string | undefined> } | null = null;
  private dispatchScheduled = false;
  private launching = false;
  private getToken: () => Promise<string | null>;

  constructor(deps: ControllerDeps = {}) {
    this.deps = { now: Date.now, warn: (m, e) => console.warn(m, e), isDesktopShell, ...deps };
    this.store = "store" in deps ? deps.store : pageStorage();
    const loaded = loadCollections(this.store, deps.defaultCloudUrl ?? DEFAULT_CLOUD_URL);
    const startingMemory = storedMemoryGB(loadStored<unknown>("memoryGB", null, this.store)) ?? 16;
    const account = deps.account ?? { enabled: false, signedIn: false, assistantName: null, getToken: async () => null };
    this.getToken = account.getToken;
    this.state = {
      ...loaded,
      activeId: null,
      isPrivate: false,
      privateChat: null,
      newChatProject: null,
      newChatCloud: false,
      imageMode: false,
      streaming: false,
      notice: null,
      pendingApproval: null,
      question: null,
      queues: {},
      nextMessage: null,
      runOnCloudRequested: false,
      connectedApps: [],
      server: "unknown",
      serverMsg: null,
      startedModel: null,
      startedSpeculative: null,
      downloads: {},
      modelsVersion: 0,
      measuredMemory: null,
      device: { platform: "mac", memoryGB: startingMemory, capable: true },
      voiceThreadId: null,
      handoffRunning: null,
      deviceId: undefined,
      // Sync, handoff replies and voice calls join when their modules land; until then sync is off and
      // neither a handoff reply nor a voice call ever runs.
      syncStatus: "off",
      account: { enabled: account.enabled, signedIn: account.signedIn, assistantName: account.assistantName },
    };
    this.approvals.subscribe((card) => this.commit({ pendingApproval: card }));
  }

  // --- the store ------------------------------------------------------------------------------------

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getState = (): ControllerState => this.state;

  getView = (): ControllerView => {
    if (!this.view) this.view = this.derive(this.state);
    return this.view;
  };

  /** Writes every collection (the load rules may have changed them), measures memory, reads the device id. */
  start(): void {
    if (this.started) return;
    this.started = true;
    for (const name of COLLECTIONS) this.writeBack(name);
    const shell = this.deps.isDesktopShell();
    if (shell) {
      const ask = this.deps.systemMemoryGB ?? (() => invoke<number>("system_memory_gb"));
      ask().then(
        (gb) => {
          const memoryGB = typeof gb === "number" && gb > 0 ? gb : this.state.device.memoryGB;
          this.commit({ measuredMemory: memoryGB, device: { ...this.state.device, memoryGB } });
        },
        () => this.commit({ measuredMemory: this.state.device.memoryGB }),
      );
    }
    const loadDeviceId = this.deps.loadDeviceId;
    if (loadDeviceId) {
      loadDeviceId().then(
        (deviceId) => this.commit({ deviceId }),
        () => {},
      );
    }
    this.afterChange(null);
  }

  setAccount(account: AccountLink): void {
    this.getToken = account.getToken;
    const { enabled, signedIn, assistantName } = account;
    const now = this.state.account;
    if (now.enabled !== enabled || now.signedIn !== signedIn || now.assistantName !== assistantName) {
      this.commit({ account: { enabled, signedIn, assistantName } });
    }
  }

  private commit(patch: Partial<ControllerState>): void {
    const previous = this.state;
    this.state = { ...previous, ...patch };
    if (this.state.activeId !== previous.activeId && this.state.imageMode) this.state = { ...this.state, imageMode: false };
    this.view = null;
    this.afterChange(previous);
    for (const listener of [...this.listeners]) listener();
  }

  private update(fn: (state: ControllerState) => Partial<ControllerState>): void {
    this.commit(fn(this.state));
  }

  private afterChange(previous: ControllerState | null): void {
    if (!this.started) return;
    if (previous) {
      for (const name of COLLECTIONS) if (previous[name] !== this.state[name]) this.writeBack(name);
    }
    this.maybeCheckServer();
    this.scheduleDispatch();
  }

  private writeBack(name: CollectionName): void {
    if (saveStored(name, this.state[name], this.store)) return;
    if (this.state.notice !== STORAGE_FULL_NOTICE) this.commit({ notice: STORAGE_FULL_NOTICE });
  }

  // --- derived fields -------------------------------------------------------------------------------

  private derive(s: ControllerState): ControllerView {
    const route = chooseChatRoute(s.device).kind;
    const active = s.isPrivate ? s.privateChat : (s.threads.find((t) => t.id === s.activeId) ?? null);
    const activeStored = s.isPrivate ? null : active;
    const currentProject = s.isPrivate
      ? null
      : (s.projects.find((p) => p.id === (activeStored ? activeStored.projectId : s.newChatProject)) ?? null);
    const last = active?.messages.at(-1);
    const lastIsImage = last?.madeBy !== undefined;
    let retryUsesCloud = false;
    if (!s.isPrivate && active) {
      retryUsesCloud = lastIsImage
        ? last?.imageEngine === "cloud"
        : last?.label === "cloud" || route === "cloud" || active.cloud === "cloud";
    }
    return {
      ...s,
      active,
      pendingQuestion: s.question && s.question.threadId === s.activeId ? { threadId: s.question.threadId, questions: s.question.questions } : null,
      queue: (s.activeId && s.queues[s.activeId]) || [],
      route,
      localChatModel: resolveLocalChatModel(s.device.memoryGB, s.settings.modelName),
      chatUsesCloud: !s.isPrivate && (route === "cloud" || (activeStored ? activeStored.cloud === "cloud" : s.activeId === null && s.newChatCloud)),
      retryUsesCloud,
      retryImageIsLocal: lastIsImage && last?.imageEngine !== "cloud",
      currentProject,
      chatMemory: factsInScope(s.memory, currentProject),
      assistantName: s.account.assistantName,
    };
  }

  private get localChatModel(): string {
    return resolveLocalChatModel(this.state.device.memoryGB, this.state.settings.modelName);
  }

  // --- local chat server ----------------------------------------------------------------------------

  private maybeCheckServer(): void {
    const s = this.state;
    const route = chooseChatRoute(s.device).kind;
    const shell = this.deps.isDesktopShell();
    if (route !== "local" || (shell && s.measuredMemory === null)) return;
    const key = JSON.stringify([s.settings.localBaseUrl, s.settings.speculativeDecoding, this.localChatModel, s.measuredMemory, route]);
    if (key === this.lastCheckKey) return;
    this.lastCheckKey = key;
    void this.checkServer(true);
  }

  private server() {
    return this.deps.localServer ?? { isChatServerHealthy, getLoadedChatModel, startChatServer, isModelPresent };
  }

  checkServer = async (start: boolean): Promise<void> => {
    const { settings } = this.state;
    const local = this.server();
    if (await local.isChatServerHealthy(settings.localBaseUrl)) {
      this.commit({ server: "up", serverMsg: null });
      return;
    }
    if (!start || !this.deps.isDesktopShell()) {
      this.commit({ server: "down" });
      return;
    }
    const model = this.localChatModel;
    let present: boolean;
    try {
      present = await local.isModelPresent(model);
    } catch (error) {
      this.commit({ server: "error", serverMsg: errorText(error) });
      return;
    }
    if (!present) {
      this.commit({ server: "missing", serverMsg: null });
      return;
    }
    const speculative = model === LARGE_CHAT_MODEL && settings.speculativeDecoding;
    await this.startServer(model, speculative);
  };

  /**
   * Starts the chat server with this model and flag. A start already on its way with the same ones is
   * joined rather than repeated: restarting would throw away a model that is half loaded.
   */
  private startServer(model: string, speculative: boolean): Promise<string | undefined> {
    const running = this.starting;
    if (running && running.model === model && running.speculative === speculative) return running.done;
    const done = this.startServerNow(model, speculative).finally(() => {
      if (this.starting?.done === done) this.starting = null;
    });
    this.starting = { model, speculative, done };
    return done;
  }

  private async startServerNow(model: string, speculative: boolean): Promise<string | undefined> {
    this.commit({ server: "starting" });
    let result: LocalServerResult;
    try {
      result = await this.server().startChatServer(this.state.settings.localBaseUrl, model, speculative);
    } catch (error) {
      result = { ok: false, message: errorText(error) };
    }
    if (result.ok) {
      this.commit({ server: "up", serverMsg: null, startedModel: model, startedSpeculative: speculative });
      return undefined;
    }
    const message = result.message ?? "llama-server could not be started.";
    this.commit({ server: "error", serverMsg: message });
    return message;
  }

  /** Nothing when the local server runs `modelId` as wanted; otherwise a sentence for the user. */
  ensureLocalChatModel = async (modelId: string): Promise<string | undefined> => {
    const { settings, startedModel, startedSpeculative } = this.state;
    const local = this.server();
    const shell = this.deps.isDesktopShell();
    const healthy = await local.isChatServerHealthy(settings.localBaseUrl);
    let loaded: string | null = null;
    if (healthy) loaded = (await local.getLoadedChatModel(settings.localBaseUrl)) ?? startedModel ?? (shell ? null : this.localChatModel);
    const wanted = modelId === LARGE_CHAT_MODEL && settings.speculativeDecoding;
    const flagMatches = startedSpeculative === null || startedSpeculative === wanted;
    if (healthy && loaded === modelId && flagMatches) return undefined;
    const entry = catalogEntry(modelId);
    const name = entry?.displayName ?? modelId;
    if (!shell) {
      if (!healthy) return "llama-server isn't running. Start it yourself, or open the Morvo AI app.";
      const loadedSees = loaded ? catalogEntry(loaded)?.capabilities.vision === true : false;
      if (entry?.capabilities.vision && !loadedSees) {
        return `This needs ${name}, which can see images. Open the Morvo AI app, or restart llama-server with it.`;
      }
      return undefined;
    }
    if (!(await local.isModelPresent(modelId))) {
      if (modelId === this.localChatModel) this.commit({ server: "missing" });
      return `${name} (${formatGigabytes(entry?.totalBytes ?? 0)}) isn't downloaded yet. Download it in Settings → On-device models.`;
    }
    return this.startServer(modelId, wanted);
  };

  // --- downloads ------------------------------------------------------------------------------------

  startModelDownload = async (id: string): Promise<void> => {
    const total = catalogEntry(id)?.totalBytes ?? 0;
    const setEntry = (entry: DownloadEntry | undefined) =>
      this.update((s) => {
        const downloads = { ...s.downloads };
        if (entry) downloads[id] = entry;
        else delete downloads[id];
        return { downloads };
      });
    setEntry({ received: this.state.downloads[id]?.received ?? 0, total });
    const work = this.deps.downloads ?? { downloadModel, cancelModelDownload };
    try {
      await work.downloadModel(id, (progress) => setEntry({ ...progress }));
    } catch (error) {
      const message = errorText(error);
      if (message === "cancelled") setEntry(undefined);
      else setEntry({ ...(this.state.downloads[id] ?? { received: 0, total }), error: message });
      return;
    }
    setEntry(undefined);
    this.commit({ modelsVersion: this.state.modelsVersion + 1 });
    if (catalogEntry(id)?.runtime === "llama-server") await this.checkServer(true);
  };

  cancelDownload = async (id: string): Promise<void> => {
    await (this.deps.downloads ?? { downloadModel, cancelModelDownload }).cancelModelDownload(id);
  };

  // --- chats ----------------------------------------------------------------------------------------

  /** Applies a change to the thread with this id, stored or private. */
  private updateThread(id: string, change: (thread: Thread) => Thread): void {
    this.update((s) => {
      const patch: Partial<ControllerState> = {};
      if (s.threads.some((t) => t.id === id)) patch.threads = s.threads.map((t) => (t.id === id ? change(t) : t));
      if (s.privateChat?.id === id) patch.privateChat = change(s.privateChat);
      return patch;
    });
  }

  private findThread(id: string): Thread | undefined {
    if (this.state.privateChat?.id === id) return this.state.privateChat;
    return this.state.threads.find((t) => t.id === id);
  }

  setActiveId = (id: string | null): void => {
    this.commit({
      isPrivate: false,
      privateChat: null,
      activeId: id,
      newChatProject: null,
    });
  };

  newChat = (projectId?: string | null): void => {
    this.commit({
      activeId: null,
      privateChat: null,
      newChatCloud: false,
      imageMode: false,
      newChatProject: typeof projectId === "string" ? projectId : null,
    });
  };

  togglePrivate = (): void => {
    this.abort?.abort();
    this.commit({
      isPrivate: !this.state.isPrivate,
      privateChat: null,
      activeId: null,
      newChatProject: null,
      newChatCloud: false,
      imageMode: false,
      notice: null,
    });
  };

  renameThread = (id: string, title: string): void => {
    const trimmed = title.trim();
    if (trimmed === "") return;
    this.updateThread(id, (t) => ({ ...t, title: trimmed }));
  };

  setThreadPinned = (id: string, pinned: boolean): void => this.updateThread(id, (t) => ({ ...t, pinned }));

  setThreadArchived = (id: string, archived: boolean): void => this.archiveThreads([id], archived);

  archiveThreads = (ids: readonly string[], archived = true): void => {
    const set = new Set(ids);
    this.update((s) => ({
      threads: s.threads.map((t) => (set.has(t.id) ? { ...t, archived, ...(archived ? { pinned: false } : {}) } : t)),
      ...(archived && s.activeId !== null && set.has(s.activeId) ? { activeId: null } : {}),
    }));
  };

  deleteThread = (id: string): void => this.deleteThreads([id]);

  deleteThreads = (ids: readonly string[]): void => {
    const set = new Set(ids);
    this.update((s) => ({
      threads: s.threads.filter((t) => !set.has(t.id)),
      ...(s.activeId !== null && set.has(s.activeId) ? { activeId: null } : {}),
    }));
  };

  setChatProject = (projectId: string | null, threadId?: string): void => {
    if (this.state.isPrivate) return;
    const id = threadId ?? this.state.activeId;
    if (id !== null && this.state.threads.some((t) => t.id === id)) {
      this.updateThread(id, (t) => {
        const { projectId: _old, ...rest } = t;
        return projectId === null ? rest : { ...rest, projectId };
      });
      return;
    }
    this.commit({ newChatProject: projectId });
  };

  setNotice = (text: string | null): void => this.commit({ notice: text });

  setImageMode = (on: boolean): void => this.commit({ imageMode: on });

  generateImage = (prompt: string, options: ImageOptions = {}): Promise<void> =>
    generateImage(
      {
        getState: () => this.state,
        commit: (patch) => this.commit(patch),
        setAbort: (abort) => (this.abort = abort),
        getAbort: () => this.abort,
        getToken: () => this.getToken(),
        requireConsent: () => (this.deps.consent ?? cloudConsent).require(),
        now: this.deps.now,
        handoffBusyNotice: HANDOFF_BUSY_NOTICE,
        ...(this.deps.images ? { services: this.deps.images } : {}),
        ...(this.deps.fetch ? { fetch: this.deps.fetch } : {}),
      },
      prompt,
      options,
    );

  setSettings = (value: Updater<Settings>): void => this.update((s) => ({ settings: apply(value, s.settings) }));

  setMemory = (value: Updater<MemoryFact[]>): void => this.update((s) => ({ memory: apply(value, s.memory) }));

  clearActions = (): void => this.commit({ actions: [] });

  removeApprovalRule = (tool: string): void =>
    this.setSettings((s) => ({ ...s, approvalRules: s.approvalRules.filter((rule) => rule.tool !== tool) }));

  setConnectedApps = (ids: readonly string[]): void => this.commit({ connectedApps: [...ids] });

  answerApproval = (choice: string): void => this.approvals.answer(choice);

  answerQuestion = (answers: QuestionAnswer[] | null): void => {
    const question = this.state.question;
    if (!question) return;
    this.commit({ question: null });
    question.resolve(answers);
  };

  enqueue = (text: string): void => {
    const id = this.state.activeId;
    const trimmed = text.trim();
    if (id === null || trimmed === "") return;
    this.update((s) => ({ queues: { ...s.queues, [id]: [...(s.queues[id] ?? []), { id: makeId("q"), text: trimmed }] } }));
  };

  removeQueued = (itemId: string): void => {
    const s = this.state;
    if (!Object.values(s.queues).some((items) => items.some((item) => item.id === itemId))) return;
    const queues: Record<string, QueueItem[]> = {};
    for (const [thread, items] of Object.entries(s.queues)) queues[thread] = items.filter((item) => item.id !== itemId);
    this.commit({ queues });
  };

  setThreadCloud = async (mode: "cloud" | "local"): Promise<void> => {
    if (mode === "cloud" && !(await (this.deps.consent ?? cloudConsent).require())) return;
    const id = this.state.activeId;
    if (id !== null && this.findThread(id)) this.updateThread(id, (t) => ({ ...t, cloud: mode }));
    else this.commit({ newChatCloud: mode === "cloud" });
  };

  // --- tasks ----------------------------------------------------------------------------------------

  createTaskThread = (title: string, projectId?: string): string => {
    const thread: Thread = { id: makeId("thr", 10), title, updatedAt: this.deps.now(), messages: [], ...(projectId ? { projectId } : {}) };
    this.update((s) => ({ threads: [thread, ...s.threads] }));
    return thread.id;
  };

  deliverTaskResult = (threadId: string, text: string, source?: unknown): boolean => {
    if (!this.state.threads.some((t) => t.id === threadId)) return false;
    const now = this.deps.now();
    const message: Message = { id: makeId("msg", 10), role: "assistant", text, createdAt: now, label: "cloud", ...(source !== undefined ? { source } : {}) };
    this.updateThread(threadId, (t) => ({ ...t, messages: [...t.messages, message], updatedAt: now }));
    return true;
  };

  // --- projects -------------------------------------------------------------------------------------

  createProject = (name: string, description?: string): string => {
    const project = newProject(name, description, this.deps.now());
    this.update((s) => ({ projects: [project, ...s.projects] }));
    return project.id;
  };

  createBot = (name: string, options: BotOptions = {}): string => {
    const bot = newBot(name, options, this.deps.now());
    this.update((s) => ({ projects: [bot, ...s.projects] }));
    return bot.id;
  };

  private updateProjectRecord(id: string, change: (p: Project) => Project): void {
    this.update((s) => ({ projects: s.projects.map((p) => (p.id === id ? change(p) : p)) }));
  }

  updateProject = (id: string, changes: Partial<Omit<Project, "id">>): void =>
    this.updateProjectRecord(id, (p) => ({ ...p, ...changes, updatedAt: this.deps.now() }));

  setProjectPinned = (id: string, pinned: boolean): void => this.updateProjectRecord(id, (p) => ({ ...p, pinned }));

  setProjectArchived = (id: string, archived: boolean): void =>
    this.updateProjectRecord(id, (p) => ({ ...p, archived, ...(archived ? { pinned: false } : {}) }));

  deleteProject = (id: string): void => {
    this.update((s) => ({
      projects: s.projects.filter((p) => p.id !== id),
      projectFiles: s.projectFiles.filter((f) => f.projectId !== id),
      memory: s.memory.filter((f) => f.projectId !== id),
      threads: s.threads.map((t) => {
        if (t.projectId !== id) return t;
        const { projectId: _gone, ...rest } = t;
        return rest;
      }),
      ...(s.newChatProject === id ? { newChatProject: null } : {}),
    }));
  };

  addProjectFile = (projectId: string, file: { name: string; mediaType: string; text: string }): void => {
    const now = this.deps.now();
    const record = newProjectFile(projectId, file, now);
    this.update((s) => ({
      projectFiles: [...s.projectFiles, record],
      projects: s.projects.map((p) => (p.id === projectId ? { ...p, updatedAt: now } : p)),
    }));
  };

  removeProjectFile = (id: string): void => this.update((s) => ({ projectFiles: s.projectFiles.filter((f) => f.id !== id) }));

  // --- artifacts ------------------------------------------------------------------------------------

  saveToArtifacts = (input: ArtifactInput): Artifact | null => {
    try {
      const artifact = createArtifact(input, this.deps.now());
      this.update((s) => ({ artifacts: [artifact, ...s.artifacts] }));
      return artifact;
    } catch (error) {
      if (!(error instanceof ArtifactError)) throw error;
      this.commit({ notice: error.message });
      return null;
    }
  };

  saveArtifactVersion = (id: string, content: string, title?: string): boolean => {
    const artifact = this.state.artifacts.find((a) => a.id === id);
    if (!artifact) return false;
    try {
      const next = addArtifactVersion(artifact, content, title ?? artifact.title, this.deps.now());
      this.update((s) => ({ artifacts: s.artifacts.map((a) => (a.id === id ? next : a)) }));
      return true;
    } catch (error) {
      if (!(error instanceof ArtifactError)) throw error;
      this.commit({ notice: error.message });
      return false;
    }
  };

  deleteArtifact = (id: string): void => this.update((s) => ({ artifacts: s.artifacts.filter((a) => a.id !== id) }));

  // --- turns ----------------------------------------------------------------------------------------

  stop = (): void => {
    this.approvals.denyAll();
    if (this.state.question) this.answerQuestion(null);
    this.abort?.abort();
  };

  retry = async (engine?: "cloud" | "local"): Promise<void> => {
    const thread = this.getView().active;
    if (!thread || thread.messages.length < 2) return;
    const lastIndex = thread.messages.length - 1;
    const last = thread.messages[lastIndex];
    const user = thread.messages[lastIndex - 1];
    if (user.role !== "user") return;
    if (last.madeBy !== undefined) {
      const imageEngine = last.imageEngine === "cloud" || engine === "cloud" ? "cloud" : "local";
      await this.generateImage(user.text, { replaceFrom: lastIndex - 1, engine: imageEngine });
      return;
    }
    await this.send(user.text, {
      replaceFrom: lastIndex - 1,
      ...(user.attachments ? { attachments: user.attachments } : {}),
      ...(user.quote ? { quote: user.quote } : {}),
      ...(engine ? { engine } : {}),
    });
  };

  runOnCloud = async (): Promise<void> => {
    if (this.state.isPrivate) return;
    if (this.state.streaming) {
      this.commit({ runOnCloudRequested: true });
      this.abort?.abort();
      return;
    }
    const thread = this.getView().active;
    if (!thread) return;
    for (let i = thread.messages.length - 1; i >= 0; i--) {
      if (thread.messages[i].role === "user") {
        await this.send(thread.messages[i].text, { replaceFrom: i, forceCloud: true });
        return;
      }
    }
  };

  private scheduleDispatch(): void {
    if (this.dispatchScheduled) return;
    this.dispatchScheduled = true;
    queueMicrotask(() => {
      this.dispatchScheduled = false;
      this.dispatch();
    });
  }

  /** Starts the turn that waits, when nothing runs and nothing waits for the user. */
  private dispatch(): void {
    const s = this.state;
    if (this.launching || s.streaming || s.pendingApproval || s.question) return;
    if (s.activeId === null) return;
    let launch: (() => Promise<unknown>) | null = null;
    if (s.runOnCloudRequested) {
      this.commit({ runOnCloudRequested: false });
      launch = () => this.runOnCloud();
    } else if (s.nextMessage) {
      const { threadId, text } = s.nextMessage;
      this.commit({ nextMessage: null });
      launch = () => this.send(text, { threadId });
    } else {
      const id = s.activeId;
      const first = id !== null ? s.queues[id]?.[0] : undefined;
      if (id === null || !first) return;
      this.commit({ queues: { ...s.queues, [id]: s.queues[id].slice(1) } });
      launch = () => this.send(first.text, { threadId: id });
    }
    this.launching = true;
    launch()
      .catch((error: unknown) => this.deps.warn("[vuri] queued turn failed", error))
      .finally(() => {
        this.launching = false;
        this.scheduleDispatch();
      });
  }

  send = async (text: string, options: SendOptions = {}): Promise<TurnOutcome | undefined> => {
    const attachments = options.attachments && options.attachments.length > 0 ? options.attachments : undefined;
    const trimmed = text.trim();
    const body = trimmed === "" && attachments ? SEE_ATTACHED : trimmed;
    if (body === "" || this.state.streaming) return undefined;
    if (this.state.handoffRunning !== null) {
      this.commit({ notice: HANDOFF_BUSY_NOTICE });
      return undefined;
    }
    const now = this.deps.now;
    const s0 = this.state;
    const isPrivate = s0.isPrivate;
    const previousActive = s0.activeId;
    const previousCloudChoice = s0.newChatCloud;

    // The thread: the private chat, the one asked for, the open one, or a new one stored only once the
    // turn is sure to run.
    let thread: Thread | undefined = isPrivate
      ? (s0.privateChat ?? undefined)
      : s0.threads.find((t) => t.id === (options.threadId ?? s0.activeId));
    const isNew = thread === undefined;
    if (!thread) {
      const projectId = !isPrivate && s0.newChatProject && s0.projects.some((p) => p.id === s0.newChatProject) ? s0.newChatProject : undefined;
      thread = {
        id: makeId("thr", 10),
        title: isPrivate ? PRIVATE_CHAT_TITLE : NEW_CHAT_TITLE,
        updatedAt: now(),
        messages: [],
        ...(!isPrivate && s0.newChatCloud ? { cloud: "cloud" as const } : {}),
        ...(projectId ? { projectId } : {}),
      };
      this.commit({ newChatCloud: false, activeId: thread.id });
    }
    const threadId = thread.id;

    // The route.
    const view = this.getView();
    const settings0 = this.state.settings;
    const account = this.state.account;
    const photos = (attachments ?? []).filter((a) => a.kind === "image" && a.blobId);
    const modelEntry = catalogEntry(view.localChatModel);
    const interactive = chooseInteractiveRoute({
      interactive: !isPrivate && (this.deps.asksForInteractiveAnswer?.(body) ?? false),
      deviceWidgets: modelEntry?.capabilities.widgets === true,
      cloudReachable: settings0.cloudUrl !== "" && (!account.enabled || account.signedIn) && photos.length === 0,
      forceCloud: options.forceCloud,
    });
    const explicitCloud = !isPrivate && (options.engine ? options.engine === "cloud" : view.route === "cloud" || thread.cloud === "cloud");
    const useCloud = explicitCloud || (!isPrivate && interactive?.cloud === true);
    const localWidgets = !useCloud && interactive?.localWidgets === true;

    // Refusals: nothing is stored, and the chat that was open before stays open.
    const refuse = (notice: string) => {
      this.commit({ notice, activeId: previousActive, ...(isNew ? { newChatCloud: previousCloudChoice } : {}) });
      return undefined;
    };
    if (useCloud && photos.length > 0) return refuse(PHOTOS_STAY_NOTICE);
    if (useCloud && (settings0.cloudUrl === "" || (account.enabled && !account.signedIn))) {
      return refuse(account.enabled && !account.signedIn ? SIGN_IN_FOR_CLOUD_NOTICE : CLOUD_NOT_CONFIGURED_NOTICE);
    }
    if (useCloud && !(await (this.deps.consent ?? cloudConsent).require())) return refuse(CLOUD_CONSENT_NOTICE);
    if (this.state.streaming) {
      // Another turn started while the cloud question was open; this one ends as if sent while streaming.
      this.commit({ activeId: previousActive });
      return undefined;
    }

    // What the turn works with, read once.
    const s = this.state;
    const settings = s.settings;
    const model = resolveLocalChatModel(s.device.memoryGB, settings.modelName);
    const projectRecord = !isPrivate && thread.projectId ? s.projects.find((p) => p.id === thread.projectId) : undefined;
    const memory = isPrivate ? [] : factsInScope(s.memory, projectRecord);
    const current = (isNew ? thread : this.findThread(threadId)) ?? thread;
    const history = options.replaceFrom !== undefined ? current.messages.slice(0, options.replaceFrom) : current.messages;
    const titleAtStart = current.title;

    const userMessage: Message = {
      id: makeId("msg", 10),
      role: "user",
      text: body,
      createdAt: now(),
      ...(attachments ? { attachments } : {}),
      ...(options.quote ? { quote: options.quote } : {}),
    };
    const reply: Message = { id: makeId("msg", 10), role: "assistant", text: "", createdAt: now(), label: useCloud ? "cloud" : "on-device" };
    const stored: Thread = { ...current, messages: [...history, userMessage, reply], updatedAt: now() };
    if (isPrivate) this.commit({ privateChat: stored });
    else if (isNew) this.update((st) => ({ threads: [stored, ...st.threads] }));
    else this.updateThread(threadId, () => stored);

    const setReply = (change: (m: Message) => Message) =>
      this.updateThread(threadId, (t) => ({ ...t, messages: t.messages.map((m) => (m.id === reply.id ? change(m) : m)) }));

    // The bridges of this turn.
    const task = options.task;
    const approval: ApprovalHooks = {
      request: async (card) => {
        const asked = { ...card, source: task ? ("task" as const) : card.source };
        task?.waiting(asked.summary);
        const choice = await this.approvals.request(asked, controller.signal);
        task?.waiting(null);
        return choice;
      },
      rules: () => this.state.settings.approvalRules,
      record: (entry: ActionRecord) =>
        this.update((st) => ({ actions: addActionLogEntry(st.actions, { ...entry, id: makeId("act"), at: now() }) })),
      remember: (tool) =>
        this.setSettings((st) =>
          st.approvalRules.some((rule) => rule.tool === tool) ? st : { ...st, approvalRules: [...st.approvalRules, { tool, createdAt: now() }] },
        ),
    };
    const controller = new AbortController();
    // A question the local model asks is a tool call inside this turn: when the turn is aborted other
    // than by stop (private mode switched, moved to the cloud), it goes as skipped, or the turn would wait
    // on it for ever and its card would hold the queue back. The calls of one model step may run together
    // while one card shows at a time, so they take turns: a second question replacing the first would
    // leave the first call unanswered.
    let asking: Promise<unknown> = Promise.resolve();
    const askOne = (asked: Question[]) =>
      new Promise<QuestionAnswer[] | null>((resolve) => {
        if (controller.signal.aborted) return resolve(null);
        const record: PendingQuestionRecord = {
          threadId,
          questions: asked,
          resolve: (answers) => {
            controller.signal.removeEventListener("abort", onAbort);
            resolve(answers);
          },
        };
        const onAbort = () => {
          if (this.state.question === record) this.answerQuestion(null);
          else record.resolve(null);
        };
        controller.signal.addEventListener("abort", onAbort, { once: true });
        this.commit({ question: record });
      });
    const questions = {
      ask: (asked: Question[]) => {
        const answered = asking.then(() => askOne(asked));
        asking = answered.catch(() => undefined);
        return answered;
      },
    };

    this.abort = controller;
    this.commit({ streaming: true, notice: null });
    this.launching = false;

    const finish = () => {
      this.approvals.denyAll();
      if (this.abort === controller) this.abort = null;
      this.commit({ streaming: false });
      if (projectRecord) this.updateProjectRecord(projectRecord.id, (p) => ({ ...p, updatedAt: now() }));
    };
    const drop = () =>
      this.updateThread(threadId, (t) => ({ ...t, messages: t.messages.filter((m) => m.id !== userMessage.id && m.id !== reply.id) }));

    if (!useCloud) {
      // The start of the server is shared and goes on in the background; a stop ends this turn at once
      // rather than when the model has loaded, and a failing check ends it like any failure of a turn.
      const stopped = new Promise<"stopped">((resolve) => {
        if (controller.signal.aborted) resolve("stopped");
        controller.signal.addEventListener("abort", () => resolve("stopped"), { once: true });
      });
      let sentence: string | undefined;
      try {
        const ensuring = this.ensureLocalChatModel(model);
        // Once stopped, a later failure of the check is no longer this turn's to report.
        ensuring.catch(() => {});
        const ready = await Promise.race([ensuring, stopped]);
        if (ready === "stopped") {
          finish();
          return { text: "", drop };
        }
        sentence = ready;
      } catch (error) {
        const message = errorText(error);
        this.commit({ notice: message });
        finish();
        if (task) throw new Error(message);
        return undefined;
      }
      if (sentence !== undefined) {
        this.commit({ notice: null });
        setReply((m) => ({ ...m, text: sentence }));
        finish();
        if (task) throw new Error(sentence);
        return undefined;
      }
    }

    const readBlob = this.deps.getBlob ?? getBlob;
    const imageUrls = (await Promise.all(photos.map((p) => readBlob(p.blobId!).catch(() => undefined)))).filter(
      (url): url is string => typeof url === "string",
    );

    const getToken = isPrivate ? async () => null : this.getToken;
    const request: TurnRequest = {
      settings: isPrivate ? privateChatSettings(settings) : settings,
      device: s.device,
      history,
      userText: body,
      memory,
      ...(projectRecord ? { project: projectForTurn(projectRecord, s.projectFiles) } : {}),
      useCloud,
      threadId,
      signal: controller.signal,
      getToken,
      assistantName: s.account.assistantName,
      connectedApps: isPrivate ? [] : s.connectedApps,
      ...(isPrivate ? {} : { approval, native: this.deps.native, agent: this.deps.agent }),
      questions,
      widgets: true,
      localWidgets,
      ...(attachments ? { attachments } : {}),
      imageUrls,
      modelId: model,
      ...(task?.note ? { taskNote: task.note } : {}),
      ...(this.deps.tools ? { tools: this.deps.tools } : {}),
      ...(this.deps.timeZone ? { timeZone: this.deps.timeZone } : {}),
      ...(this.deps.fetch ? { fetch: this.deps.fetch } : {}),
    };

    let replyText = "";
    let turnError: string | undefined;
    const called: string[] = [];
    const widgetCalls: (Widget | null)[] = [];
    const onEvent = (event: AgentEvent) => {
      switch (event.type) {
        case "text-delta":
          replyText += event.delta;
          setReply((m) => ({ ...m, text: replyText }));
          return;
        case "tool-call":
          called.push(event.toolName);
          this.applyToolCall(event, useCloud, threadId, setReply, widgetCalls);
          return;
        case "tool-result":
          this.applyToolResult(event, setReply, widgetCalls);
          return;
        case "error":
          turnError = event.message;
          this.commit({ notice: event.message });
          return;
        default:
          return;
      }
    };
    try {
      for await (const event of runChatTurn(request)) onEvent(event);
    } catch (error) {
      if (!controller.signal.aborted) onEvent({ type: "error", message: errorText(error) });
    } finally {
      finish();
    }

    const outcome: TurnOutcome = { text: replyText, drop };
    if (task) {
      if (turnError !== undefined && replyText === "") throw new Error(turnError);
      return outcome;
    }
    if (replyText === "" || useCloud || isPrivate) return outcome;

    try {
      if (titleAtStart === NEW_CHAT_TITLE && history.length === 0) {
        const title = await titlePass(settings, body, replyText, model);
        // The user may have named the chat while the reply streamed; their name wins.
        if (title) this.updateThread(threadId, (t) => (t.title === NEW_CHAT_TITLE ? { ...t, title } : t));
      }
      const fact = await memoryPass(settings, body, replyText, memory, model, called, {
        now: new Date(now()),
        ...(this.deps.timeZone ? { timeZone: this.deps.timeZone } : {}),
      });
      if (fact) {
        const record: MemoryFact = {
          id: makeId("mem"),
          text: fact,
          enabled: true,
          ...(projectRecord ? { projectId: projectRecord.id } : {}),
          source: { threadId, messageId: userMessage.id },
        };
        this.update((st) => ({ memory: [...st.memory, record], notice: savedToMemoryNotice(fact) }));
      }
    } catch (error) {
      this.deps.warn("[vuri] housekeeping pass failed", error);
    }
    return outcome;
  };

  private applyToolCall(
    event: Extract<AgentEvent, { type: "tool-call" }>,
    cloud: boolean,
    threadId: string,
    setReply: (change: (m: Message) => Message) => void,
    widgetCalls: (Widget | null)[],
  ): void {
    const { toolName, input } = event;
    if (toolName === "update_plan") {
      const plan = parsePlan(input);
      if (plan.length > 0) setReply((m) => ({ ...m, plan }));
      return;
    }
    if (toolName === "ask_user") {
      if (!cloud) return;
      const asked = parseQuestions(input);
      if (asked.length === 0) return;
      setReply((m) => ({ ...m, askedQuestions: asked.length }));
      const resolve = (answers: QuestionAnswer[] | null) => {
        const text = answers
          ? formatQuestionAnswers(asked, answers)
          : `I'll skip ${asked.length > 1 ? "those questions" : "that question"}. Go with your best judgment and tell me what you assumed.`;
        this.commit({ nextMessage: { threadId, text } });
      };
      this.commit({ question: { threadId, questions: asked, resolve } });
      return;
    }
    if (toolName === "show_widget") {
      const widget = readWidgetAwaitingWidgets(input);
      let added: Widget | null = null;
      setReply((m) => {
        const widgets = m.widgets ?? [];
        if (!widget || widgets.length >= MAX_WIDGETS) return m;
        added = widget;
        return { ...m, widgets: [...widgets, widget] };
      });
      widgetCalls.push(added);
      return;
    }
    if (IN_APP_TOOLS.has(toolName)) return;
    const step: ToolStep = { name: toolName, input, startedAt: this.deps.now() };
    setReply((m) => ({ ...m, tools: [...(m.tools ?? []), step] }));
  }

  private applyToolResult(
    event: Extract<AgentEvent, { type: "tool-result" }>,
    setReply: (change: (m: Message) => Message) => void,
    widgetCalls: (Widget | null)[],
  ): void {
    const { toolName, output } = event;
    if (toolName === "show_widget") {
      const added = widgetCalls.shift();
      if (added && typeof output === "string" && widgetRefused(output)) {
        setReply((m) => ({ ...m, widgets: (m.widgets ?? []).filter((w) => w !== added) }));
      }
      return;
    }
    if (IN_APP_TOOLS.has(toolName)) return;
    setReply((m) => {
      const tools = m.tools ?? [];
      const index = tools.findIndex((step) => step.name === toolName && step.output === undefined);
      if (index < 0) return m;
      const next = [...tools];
      next[index] = { ...tools[index], output: typeof output === "string" ? output : JSON.stringify(output), endedAt: this.deps.now() };
      return { ...m, tools: next };
    });
  }
}

/** The object the app shell hands its views: the fields to read and the operations to call. */
export type VuriController = ControllerView &
  Pick<
    VuriStore,
    | "setActiveId"
    | "newChat"
    | "togglePrivate"
    | "renameThread"
    | "setThreadPinned"
    | "setThreadArchived"
    | "archiveThreads"
    | "deleteThread"
    | "deleteThreads"
    | "setChatProject"
    | "send"
    | "stop"
    | "setNotice"
    | "enqueue"
    | "removeQueued"
    | "retry"
    | "runOnCloud"
    | "setThreadCloud"
    | "answerApproval"
    | "removeApprovalRule"
    | "answerQuestion"
    | "setImageMode"
    | "generateImage"
    | "checkServer"
    | "ensureLocalChatModel"
    | "startModelDownload"
    | "cancelDownload"
    | "setMemory"
    | "clearActions"
    | "setSettings"
    | "createProject"
    | "createBot"
    | "updateProject"
    | "setProjectPinned"
    | "setProjectArchived"
    | "deleteProject"
    | "addProjectFile"
    | "removeProjectFile"
    | "saveToArtifacts"
    | "saveArtifactVersion"
    | "deleteArtifact"
    | "setConnectedApps"
    | "createTaskThread"
    | "deliverTaskResult"
  >;

export const CONTROLLER_OPERATIONS = [
  "setActiveId", "newChat", "togglePrivate", "renameThread", "setThreadPinned", "setThreadArchived", "archiveThreads",
  "deleteThread", "deleteThreads", "setChatProject", "send", "stop", "setNotice", "enqueue", "removeQueued", "retry",
  "runOnCloud", "setThreadCloud", "answerApproval", "removeApprovalRule", "answerQuestion", "setImageMode", "generateImage", "checkServer",
  "ensureLocalChatModel", "startModelDownload", "cancelDownload", "setMemory", "clearActions", "setSettings",
  "createProject", "createBot", "updateProject", "setProjectPinned", "setProjectArchived", "deleteProject",
  "addProjectFile", "removeProjectFile", "saveToArtifacts", "saveArtifactVersion", "deleteArtifact", "setConnectedApps",
  "createTaskThread", "deliverTaskResult",
] as const satisfies readonly (keyof VuriController)[];

/** The view with the operations bound to the store. */
export function controllerOf(store: VuriStore, view: ControllerView = store.getView()): VuriController {
  const operations = Object.fromEntries(CONTROLLER_OPERATIONS.map((name) => [name, store[name]]));
  return { ...view, ...operations } as VuriController;
}
