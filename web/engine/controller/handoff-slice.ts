// Answering requests handed over from the phone: after every change the dispatcher looks for the oldest
// waiting request this Mac may take and, when nothing else runs, the runner writes its reply in place —
// a local chat turn or a picture from the image server — while `handoffRunning` keeps chat turns, image
// requests and voice calls from starting and makes the sync hook pass every second.

import { defaultImageServices, IMAGE_MODEL, missingModelSentence } from "@/engine/images/generate-image";
import { handoffOf, pendingHandoffs, phoneImageCopy, type Handoff, type HandoffEntry } from "@/engine/controller/handoff";
import { runChatTurn } from "@/engine/loops/chat-turn";
import type { AgentEvent } from "@/records/agent-types";
import { factsInScope, projectForTurn } from "@/engine/prompts/projects";
import { cutUnits } from "@/records/text-cut";
import { IN_APP_TOOL_NAMES } from "@/engine/tools/executors";
import { catalogEntry } from "@/models/catalog";
import type { Message, Thread } from "@/records/controller-types";
import { applyToolCall, applyToolResult, type ReplyEvents } from "./reply-events";
import { nameNewChat, NEW_CHAT_TITLE, replyHousekeeping } from "./reply-housekeeping";
import { errorText, type Slice, type SliceContext } from "./slice";
import { loadStored, saveStored, type KeyValueStore } from "@/records/storage";
import type { ControllerState } from "./store-types";
import { findThread, threadChange } from "./threads-slice";

export const NO_REPLY = "The model gave no reply.";

/**
 * The local mark: the id of the reply this Mac is writing, kept in the page's storage from the start of a
 * request to its end. A reload finds it and knows which "working" reply was its own.
 */
export const HANDOFF_MARK = "handoffReply";

export function ownHandoffMark(store: KeyValueStore | undefined): string | null {
  const mark = loadStored<unknown>(HANDOFF_MARK, null, store);
  return typeof mark === "string" ? mark : null;
}

type DispatchState = Pick<ControllerState, "deviceId" | "settings" | "handoffRunning" | "streaming" | "voiceThreadId">;

/**
 * Whether a request may start now: this device's id is known, answering is on, and no reply to the phone,
 * chat turn, image request (or a queued turn about to start) or voice call is running.
 */
export function mayAnswerHandoffs(s: DispatchState, turnLaunching: boolean): boolean {
  if (s.deviceId === undefined || s.settings.answerHandoffs === false || s.handoffRunning !== null) return false;
  return !s.streaming && !turnLaunching && s.voiceThreadId === null;
}

export interface HandoffNeeds {
  ensureLocalChatModel(modelId: string): Promise<string | undefined>;
  tokenSource(): () => Promise<string | null>;
}

export function handoffSlice(ctx: SliceContext, needs: HandoffNeeds) {
  const { deps } = ctx;
  let running = false;

  const setMark = (replyId: string | null) => saveStored(HANDOFF_MARK, replyId, ctx.storage);

  const setReply = (entry: HandoffEntry, change: (m: Message) => Message) =>
    ctx.update((s) => threadChange(s, entry.threadId, (t) => ({ ...t, messages: t.messages.map((m) => (m.id === entry.replyId ? change(m) : m)) })));
  const setHandoff = (entry: HandoffEntry, change: Partial<Handoff>, more: Partial<Message> = {}) =>
    setReply(entry, (m) => ({ ...m, ...more, handoff: { ...handoffOf(m), ...change } }));

  async function answerImage(entry: HandoffEntry, thread: Thread | undefined): Promise<void> {
    const services = { ...defaultImageServices, ...deps.images };
    if (!(await services.isModelPresent(IMAGE_MODEL))) throw new Error(missingModelSentence(IMAGE_MODEL));
    const started = await services.startImageServer();
    // Starting the image server stopped the chat server.
    ctx.commit({ startedModel: null, startedSpeculative: null });
    if (!started.ok) throw new Error(started.message ?? "sd-server could not be started.");
    ctx.commit({ server: "down" });
    const picture = await services.generateLocalImage(entry.user.text);
    const { id, saved } = services.storeBlob(picture);
    await saved;
    const copy = await (deps.phoneImageCopy ?? phoneImageCopy)(picture);
    setHandoff(
      entry,
      { status: "done", finishedAt: deps.now() },
      { images: [id], imageData: [copy], madeBy: catalogEntry(IMAGE_MODEL)?.displayName ?? IMAGE_MODEL, label: "on-device" },
    );
    if (thread?.title === NEW_CHAT_TITLE) nameNewChat(ctx, entry.threadId, cutUnits(entry.user.text, 40));
  }

  async function answerChat(entry: HandoffEntry, thread: Thread | undefined): Promise<void> {
    const model = ctx.view().localChatModel;
    const sentence = await needs.ensureLocalChatModel(model);
    if (sentence !== undefined) throw new Error(sentence);
    const s = ctx.state();
    const project = thread?.projectId ? s.projects.find((p) => p.id === thread.projectId) : undefined;
    const facts = factsInScope(s.memory, project);

    let text = "";
    let failure: string | undefined;
    const called: string[] = [];
    const events: ReplyEvents = { ctx, cloud: false, threadId: entry.threadId, setReply: (change) => setReply(entry, change), widgetCalls: [] };
    const onEvent = (event: AgentEvent) => {
      if (event.type === "text-delta") {
        text += event.delta;
        setReply(entry, (m) => ({ ...m, text }));
      } else if (event.type === "tool-call") {
        called.push(event.toolName);
        if (!IN_APP_TOOL_NAMES.has(event.toolName)) applyToolCall(event, events);
      } else if (event.type === "tool-result") {
        if (!IN_APP_TOOL_NAMES.has(event.toolName)) applyToolResult(event, events);
      } else if (event.type === "error") {
        failure = event.message;
      }
    };
    // No device tools, agents, questions, widgets or approvals: nobody is at this Mac to answer them.
    const turn = runChatTurn({
      settings: s.settings,
      device: s.device,
      history: entry.history,
      userText: entry.user.text,
      memory: facts,
      ...(project ? { project: projectForTurn(project, s.projectFiles) } : {}),
      useCloud: false,
      threadId: entry.threadId,
      getToken: needs.tokenSource(),
      assistantName: s.account.assistantName,
      connectedApps: s.connectedApps,
      widgets: false,
      localWidgets: false,
      modelId: model,
      ...(deps.tools ? { tools: deps.tools } : {}),
      ...(deps.timeZone ? { timeZone: deps.timeZone } : {}),
      ...(deps.fetch ? { fetch: deps.fetch } : {}),
    });
    try {
      for await (const event of turn) onEvent(event);
    } catch (error) {
      onEvent({ type: "error", message: errorText(error) });
    }
    if (text === "") throw new Error(failure ?? NO_REPLY);
    setHandoff(entry, { status: "done", finishedAt: deps.now() }, { label: "on-device" });

    try {
      await replyHousekeeping(ctx, {
        settings: s.settings,
        model,
        threadId: entry.threadId,
        userMessage: entry.user,
        replyText: text,
        history: entry.history,
        titleAtStart: thread?.title ?? "",
        facts,
        ...(project ? { projectId: project.id } : {}),
        called,
      });
    } catch (error) {
      deps.warn("[vuri] housekeeping pass failed", error);
    }
  }

  async function run(entry: HandoffEntry): Promise<void> {
    running = true;
    setMark(entry.replyId);
    ctx.update((s) => ({
      handoffRunning: entry.replyId,
      ...threadChange(s, entry.threadId, (t) => ({
        ...t,
        messages: t.messages.map((m) => (m.id === entry.replyId ? { ...m, handoff: { ...handoffOf(m), status: "working", startedAt: deps.now() } } : m)),
      })),
    }));
    const thread = findThread(ctx.state(), entry.threadId);
    try {
      if (entry.kind === "image") await answerImage(entry, thread);
      else await answerChat(entry, thread);
    } catch (error) {
      setHandoff(entry, { status: "failed", finishedAt: deps.now(), error: errorText(error) });
    } finally {
      setMark(null);
      running = false;
      ctx.update((s) => ({ handoffRunning: null, ...threadChange(s, entry.threadId, (t) => ({ ...t, updatedAt: deps.now() })) }));
    }
  }

  /** Starts the oldest request this Mac may take, when nothing else runs. */
  const dispatch = () => {
    const s = ctx.state();
    if (running || !mayAnswerHandoffs(s, ctx.turn.launching)) return;
    const [next] = pendingHandoffs(s.threads, s.deviceId);
    if (next) void run(next);
  };

  return {
    operations: {},
    // The threads were loaded (and a request of this Mac's reset) under the mark; from here on it names
    // only a reply this page is writing.
    start: () => void setMark(null),
    react: dispatch,
  } satisfies Slice<object>;
}
