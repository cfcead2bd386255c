// This folder holds the controller: the store (this file) and its slices, the records it keeps and their
// storage, consent, and the React hook that hands it to views.
//
// The page's one owner of the chat data: a store with subscribe, framework-free so that every operation
// can be driven from tests. Every change replaces whole values; after each change the slices' reactions
// (the write-back of the stored collections, the server check, the dispatcher of the next turn) look at
// what changed.
//
// The store itself only holds the state and notifies. What it can do comes from slices, one module per
// concern (`*-slice.ts`): a slice is a function of the `SliceContext` (slice.ts) that answers its
// operations and, when it needs them, a start hook and a reaction. To add an operation, grow the slice of
// its concern or write a new one; then list it in `composeSlices` below, add its state to
// `ControllerState` (store-types.ts) and `initialState`, and list the operation in
// `CONTROLLER_OPERATIONS` when views call it.

import { DEFAULT_CLOUD_URL } from "@/sync/cloud-config";
import { isDesktopShell } from "@/bridge/host";
import { ApprovalQueue } from "@/engine/tools/approval-queue";
import { accountSlice, SIGNED_OUT } from "./account-slice";
import { approvalsSlice } from "./approvals-slice";
import { artifactsSlice } from "./artifacts-slice";
import { collectionsSlice, loadCollections } from "./collections-slice";
import { feedbackSlice } from "./feedback-slice";
import { handoffSlice } from "./handoff-slice";
import { imagesSlice } from "./images-slice";
import { storedMemoryGB } from "@/records/controller-types";
import { projectsSlice } from "./projects-slice";
import { queueSlice } from "./queue-slice";
import { serversSlice } from "./servers-slice";
import { settingsSlice } from "./settings-slice";
import { syncSlice } from "./sync-slice";
import { assignOperations, type Slice, type SliceContext, type StoreDeps } from "./slice";
import { loadStored, pageStorage, type KeyValueStore } from "@/records/storage";
import type { AccountLink, ControllerDeps, ControllerState, ControllerView, LoadedCollections } from "./store-types";
import { threadsSlice } from "./threads-slice";
import { turnSlice } from "./turn-slice";
import { voiceSlice } from "./voice-slice";
import { deriveView } from "./view";

export { loadCollections, loadThreads, STORAGE_FULL_NOTICE, VOICE_CHAT_TITLE } from "./collections-slice";
export {
  CLOUD_CONSENT_NOTICE,
  CLOUD_NOT_CONFIGURED_NOTICE,
  HANDOFF_BUSY_NOTICE,
  NEW_CHAT_TITLE,
  PHOTOS_STAY_NOTICE,
  PRIVATE_CHAT_TITLE,
  SEE_ATTACHED,
  SIGN_IN_FOR_CLOUD_NOTICE,
} from "./turn-slice";
export type * from "./store-types";

/**
 * Every slice of the store, in the order their start hooks and reactions run: the write-back first, so a
 * full store's notice is set before the server check and the dispatcher look at a change.
 */
function composeSlices(ctx: SliceContext, account: AccountLink, legacyToken: string, cloud: ControllerDeps["cloud"]) {
  const accounts = accountSlice(ctx, account);
  const servers = serversSlice(ctx);
  const approvals = approvalsSlice(ctx);
  const turn = turnSlice(ctx, {
    ensureLocalChatModel: servers.operations.ensureLocalChatModel,
    localChatModelKnownReady: servers.operations.localChatModelKnownReady,
    answerQuestion: approvals.operations.answerQuestion,
    tokenSource: accounts.tokenSource,
  });
  const images = imagesSlice(ctx, { tokenSource: accounts.tokenSource });
  return [
    collectionsSlice(ctx),
    servers,
    accounts,
    threadsSlice(ctx),
    settingsSlice(ctx, { legacyToken }),
    projectsSlice(ctx),
    artifactsSlice(ctx),
    approvals,
    turn,
    images,
    queueSlice(ctx, { send: turn.operations.send, generateImage: images.operations.generateImage }),
    handoffSlice(ctx, { ensureLocalChatModel: servers.operations.ensureLocalChatModel, tokenSource: accounts.tokenSource }),
    syncSlice(ctx, accounts),
    feedbackSlice(ctx, cloud),
    voiceSlice(ctx, { ensureLocalChatModel: servers.operations.ensureLocalChatModel, tokenSource: accounts.tokenSource }),
  ] as const;
}

type ComposedSlice = ReturnType<typeof composeSlices>[number];
// The operations of all slices as one type: each slice's operations, intersected.
type SliceOperations = (ComposedSlice extends infer S ? (S extends Slice<infer O> ? (ops: O) => void : never) : never) extends (
  ops: infer All,
) => void
  ? All
  : never;

function initialState(loaded: LoadedCollections, memoryGB: number, account: AccountLink, cloudReady: boolean): ControllerState {
  return {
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
    device: { platform: "mac", memoryGB, capable: true },
    voiceThreadId: null,
    lastVoiceCall: null,
    handoffRunning: null,
    deviceId: undefined,
    syncStatus: "off",
    account: { enabled: account.enabled, signedIn: account.signedIn, assistantName: account.assistantName },
    feedbackCanSend: cloudReady,
  };
}

// The slices' operations become members of the store in its constructor; this declares them to the compiler.
export interface VuriStore extends SliceOperations {}

export class VuriStore {
  private state: ControllerState;
  private view: ControllerView | null = null;
  private readonly listeners = new Set<() => void>();
  private readonly slices: readonly Slice<object>[];
  private started = false;

  constructor(deps: ControllerDeps = {}) {
    const resolved: StoreDeps = { now: Date.now, warn: (m, e) => console.warn(m, e), isDesktopShell, ...deps };
    const storage: KeyValueStore | undefined = "store" in deps ? deps.store : pageStorage();
    const loaded = loadCollections(storage, deps.defaultCloudUrl ?? DEFAULT_CLOUD_URL, resolved.now());
    // A record from before the token moved to the keychain still holds it; it wins over the keychain once.
    const legacyToken = loaded.settings.cloudToken;
    if (legacyToken === "" && deps.cloudToken) loaded.settings = { ...loaded.settings, cloudToken: deps.cloudToken };
    const startingMemory = storedMemoryGB(loadStored<unknown>("memoryGB", null, storage)) ?? 16;
    const account = deps.account ?? SIGNED_OUT;
    this.state = initialState(loaded, startingMemory, account, deps.cloud?.ready ?? false);

    const ctx: SliceContext = {
      deps: resolved,
      storage,
      turn: { approvals: new ApprovalQueue(), abort: null, launching: false },
      state: () => this.state,
      view: () => this.getView(),
      commit: (patch) => this.commit(patch),
      update: (change) => this.commit(change(this.state)),
    };
    this.slices = composeSlices(ctx, account, legacyToken, deps.cloud);
    assignOperations(this, this.slices);
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getState = (): ControllerState => this.state;

  getView = (): ControllerView => {
    if (!this.view) this.view = deriveView(this.state);
    return this.view;
  };

  /** Runs the slices' start hooks (write-back, memory size, device id), then their reactions once. */
  start(): void {
    if (this.started) return;
    this.started = true;
    for (const slice of this.slices) slice.start?.();
    this.afterChange(null);
  }

  private commit(patch: Partial<ControllerState>): void {
    const previous = this.state;
    this.state = { ...previous, ...patch };
    if (this.state.activeId !== previous.activeId && this.state.imageMode) this.state = { ...this.state, imageMode: false };
    this.view = null;
    this.afterChange(previous);
    for (const listener of [...this.listeners]) listener();
  }

  private afterChange(previous: ControllerState | null): void {
    if (!this.started) return;
    for (const slice of this.slices) slice.react?.(previous);
  }
}

/** The operations views call, bound to the store. */
export const CONTROLLER_OPERATIONS = [
  "setActiveId", "newChat", "togglePrivate", "renameThread", "setThreadPinned", "setThreadArchived", "archiveThreads",
  "deleteThread", "deleteThreads", "setChatProject", "send", "stop", "setNotice", "enqueue", "removeQueued", "retry",
  "runOnCloud", "setThreadCloud", "answerApproval", "removeApprovalRule", "answerQuestion", "setImageMode", "warmTurn", "generateImage", "checkServer",
  "ensureLocalChatModel", "startModelDownload", "downloadModelAgain", "cancelDownload", "setMemory", "clearActions", "setSettings",
  "createProject", "createBot", "updateProject", "setProjectPinned", "setProjectArchived", "deleteProject",
  "addProjectFile", "removeProjectFile", "saveToArtifacts", "saveArtifactVersion", "deleteArtifact", "setConnectedApps",
  "createTaskThread", "deliverTaskResult", "setFeedback", "setSessionFeedback", "sendFeedback", "sendReport", "shareAnswer",
  "shareThread", "listShares", "revokeShare", "syncNow",
  "startVoice", "prepareVoice", "replyToVoice", "endVoice", "dismissVoiceCall",
] as const satisfies readonly (keyof VuriStore)[];

/** The object the app shell hands its views: the fields to read and the operations to call. */
export type VuriController = ControllerView & Pick<VuriStore, (typeof CONTROLLER_OPERATIONS)[number]>;

/** The view with the operations bound to the store. */
export function controllerOf(store: VuriStore, view: ControllerView = store.getView()): VuriController {
  const operations = Object.fromEntries(CONTROLLER_OPERATIONS.map((name) => [name, store[name]]));
  return { ...view, ...operations } as VuriController;
}
