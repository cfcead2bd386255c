// One chat turn: the thread it writes to, the route it takes, the refusals that keep it from starting, the
// local server it needs, the reply as it streams, and the title and memory passes after it.

import { catalogEntry } from "@/models/catalog";
import { getBlob } from "@/engine/images/blob-store";
import { chooseInteractiveRoute, privateChatSettings, runChatTurn, type TurnRequest } from "@/engine/loops/chat-turn";
import type { AgentEvent } from "@/records/agent-types";
import { savedToMemoryNotice } from "@/engine/prompts/memory-facts";
import { factsInScope, projectForTurn } from "@/engine/prompts/projects";
import { agentBridge, nativeBridge } from "@/engine/tools/bridges";
import type { QuestionAnswer } from "@/records/reply-cards";
import { cloudConsent } from "./consent";
import { resolveLocalChatModel, type Message, type Thread, type Widget } from "@/records/controller-types";
import { makeId } from "@/records/ids";
import { projectChange } from "./projects-slice";
import { NEW_CHAT_TITLE, replyHousekeeping } from "./reply-housekeeping";
import { applyToolCall, applyToolResult, markEmptyEnd, NO_ANSWER_TEXT, type ReplyEnding, type ReplyEvents } from "./reply-events";
import { errorText, type Slice, type SliceContext } from "./slice";
import type { SendOptions, TurnOutcome } from "./store-types";
import { emptyThread, findThread, newChatProjectOf, threadChange } from "./threads-slice";
import { approvalBridge, questionBridge } from "./turn-bridges";
import { earlyReply, readReply } from "./early-reply";
import { pacedShowings } from "./text-pace";
import { liveReplies } from "./live-reply";
import { markTurn } from "@/engine/provider/turn-marks";
import { warmTurnPath } from "./turn-warm-up";

export const HANDOFF_BUSY_NOTICE = "This Mac is answering a request from your iPhone. Try again in a moment.";
export const PHOTOS_STAY_NOTICE =
  "Photos stay on this Mac. Turn off “Use cloud for this chat” to ask about them (web search works with photos on this Mac).";
export const SIGN_IN_FOR_CLOUD_NOTICE = "Sign in to use cloud chat.";
export const CLOUD_NOT_CONFIGURED_NOTICE = "Cloud chat isn't configured yet. Add the cloud URL in Settings.";
export const CLOUD_CONSENT_NOTICE = "Cloud chat needs your OK to share with cloud AI. This chat can still answer on this Mac.";
export { NEW_CHAT_TITLE };
export const PRIVATE_CHAT_TITLE = "Private chat";
export const SEE_ATTACHED = "(see attached)";

/** What a turn needs from the other slices. */
export interface TurnNeeds {
  ensureLocalChatModel(modelId: string, onStart?: () => void): Promise<string | undefined>;
  /** Whether the last check found the server running this model; absent, no request leaves before a check. */
  localChatModelKnownReady?(modelId: string): boolean;
  answerQuestion(answers: QuestionAnswer[] | null): void;
  tokenSource(): () => Promise<string | null>;
}

/** How often a streaming reply's text reaches the store (and the saved thread); every frame reaches the reply. */
export const STORE_TEXT_INTERVAL_MS = 1_000;

// A hidden page gets no animation frames, so a timer stands in for one that is late.
const FRAME_LATEST_MS = 100;
function nextFrame(run: () => void): void {
  let ran = false;
  const once = () => {
    if (ran) return;
    ran = true;
    run();
  };
  if (typeof requestAnimationFrame === "function") requestAnimationFrame(once);
  setTimeout(once, typeof requestAnimationFrame === "function" ? FRAME_LATEST_MS : 0);
}

export function turnSlice(ctx: SliceContext, needs: TurnNeeds) {
  const { deps } = ctx;
  const updateThread = (id: string, change: (thread: Thread) => Thread) => ctx.update((s) => threadChange(s, id, change));

  // A turn of the user's makes the warm-up needless: its code has run.
  let pathWarmed = false;

  const send = async (text: string, options: SendOptions = {}): Promise<TurnOutcome | undefined> => {
    const attachments = options.attachments && options.attachments.length > 0 ? options.attachments : undefined;
    const trimmed = text.trim();
    const body = trimmed === "" && attachments ? SEE_ATTACHED : trimmed;
    // A voice call speaks in its chat until it ends; a typed turn would interleave with it.
    if (body === "" || ctx.state().streaming || ctx.state().voiceThreadId !== null) return undefined;
    markTurn("start");
    pathWarmed = true;
    if (ctx.state().handoffRunning !== null) {
      ctx.commit({ notice: HANDOFF_BUSY_NOTICE });
      return undefined;
    }
    const now = deps.now;
    const s0 = ctx.state();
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
      thread = isPrivate
        ? emptyThread(PRIVATE_CHAT_TITLE, now())
        : { ...emptyThread(NEW_CHAT_TITLE, now(), newChatProjectOf(s0)), ...(s0.newChatCloud ? { cloud: "cloud" as const } : {}) };
      ctx.commit({ newChatCloud: false, activeId: thread.id });
    }
    const threadId = thread.id;

    // The route.
    const view = ctx.view();
    const settings0 = ctx.state().settings;
    const account = ctx.state().account;
    const photos = (attachments ?? []).filter((a) => a.kind === "image" && a.blobId);
    const modelEntry = catalogEntry(view.localChatModel);
    const interactive = chooseInteractiveRoute({
      interactive: !isPrivate && (deps.asksForInteractiveAnswer?.(body) ?? false),
      deviceWidgets: modelEntry?.capabilities.widgets === true,
      cloudReachable: settings0.cloudUrl !== "" && (!account.enabled || account.signedIn) && photos.length === 0,
      forceCloud: options.forceCloud,
    });
    const explicitCloud = !isPrivate && (options.engine ? options.engine === "cloud" : view.route === "cloud" || thread.cloud === "cloud");
    const useCloud = explicitCloud || (!isPrivate && interactive?.cloud === true);
    const localWidgets = !useCloud && interactive?.localWidgets === true;

    // Refusals: nothing is stored, and the chat that was open before stays open.
    const refuse = (notice: string) => {
      ctx.commit({ notice, activeId: previousActive, ...(isNew ? { newChatCloud: previousCloudChoice } : {}) });
      return undefined;
    };
    if (useCloud && photos.length > 0) return refuse(PHOTOS_STAY_NOTICE);
    if (useCloud && (settings0.cloudUrl === "" || (account.enabled && !account.signedIn))) {
      return refuse(account.enabled && !account.signedIn ? SIGN_IN_FOR_CLOUD_NOTICE : CLOUD_NOT_CONFIGURED_NOTICE);
    }
    if (useCloud && !(await (deps.consent ?? cloudConsent).require())) return refuse(CLOUD_CONSENT_NOTICE);
    if (ctx.state().streaming) {
      // Another turn started while the cloud question was open; this one ends as if sent while streaming.
      ctx.commit({ activeId: previousActive });
      return undefined;
    }

    // What the turn works with, read once.
    const s = ctx.state();
    const settings = s.settings;
    const model = resolveLocalChatModel(s.device.memoryGB, settings.modelName);
    const projectRecord = !isPrivate && thread.projectId ? s.projects.find((p) => p.id === thread.projectId) : undefined;
    const memory = isPrivate ? [] : factsInScope(s.memory, projectRecord);
    const current = (isNew ? thread : findThread(ctx.state(), threadId)) ?? thread;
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
    if (isPrivate) ctx.commit({ privateChat: stored });
    else if (isNew) ctx.update((st) => ({ threads: [stored, ...st.threads] }));
    else updateThread(threadId, () => stored);

    const setReply = (change: (m: Message) => Message) =>
      updateThread(threadId, (t) => ({ ...t, messages: t.messages.map((m) => (m.id === reply.id ? change(m) : m)) }));
    const endEmpty = (ending: ReplyEnding) => setReply((m) => markEmptyEnd(m, ending));

    const task = options.task;
    const controller = new AbortController();
    const approval = approvalBridge(ctx, controller.signal, task);
    const questions = questionBridge(ctx, threadId, controller.signal, needs.answerQuestion);

    ctx.turn.abort = controller;
    ctx.commit({ streaming: true, notice: null });
    ctx.turn.launching = false;

    const finish = () => {
      // The store holds the reply's text by now: its message reads the store again.
      liveReplies.end(reply.id);
      ctx.turn.approvals.denyAll();
      if (ctx.turn.abort === controller) ctx.turn.abort = null;
      ctx.commit({ streaming: false });
      if (projectRecord) ctx.update((st) => projectChange(st, projectRecord.id, (p) => ({ ...p, updatedAt: now() })));
    };
    const drop = () =>
      updateThread(threadId, (t) => ({ ...t, messages: t.messages.filter((m) => m.id !== userMessage.id && m.id !== reply.id) }));

    // Photos are read before anything else waits, and only when there are some: a turn without them goes on in
    // the same task, so its requests leave before the page renders the sent message.
    const readBlob = deps.getBlob ?? getBlob;
    const imageUrls =
      photos.length === 0
        ? []
        : (await Promise.all(photos.map((p) => readBlob(p.blobId!).catch(() => undefined)))).filter((url): url is string => typeof url === "string");

    // With a server the last check found ready, the reply is read from now on, beside the check.
    const early = !useCloud && needs.localChatModelKnownReady?.(model) === true ? earlyReply(controller.signal) : undefined;
    const getToken = isPrivate ? async () => null : needs.tokenSource();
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
      clock: now,
      getToken,
      assistantName: s.account.assistantName,
      connectedApps: isPrivate ? [] : s.connectedApps,
      ...(isPrivate ? {} : { approval, native: deps.native ?? nativeBridge, agent: deps.agent ?? agentBridge }),
      questions,
      widgets: true,
      localWidgets,
      ...(attachments ? { attachments } : {}),
      imageUrls,
      modelId: model,
      ...(task?.note ? { taskNote: task.note } : {}),
      ...(deps.tools ? { tools: deps.tools } : {}),
      ...(deps.timeZone ? { timeZone: deps.timeZone } : {}),
      ...(deps.fetch ? { fetch: deps.fetch } : {}),
    };

    let replyText = "";
    let turnError: string | undefined;
    const called: string[] = [];
    const events: ReplyEvents = { ctx, cloud: useCloud, threadId, setReply, widgetCalls: [] as (Widget | null)[] };
    // Pieces arrive faster than the screen shows them: the text reaches the reply at most once a frame, as
    // often as what the last showing cost allows (text-pace), and before anything else changes it. A frame's
    // text goes to the streaming message alone (live-reply), the first one too: the message turns from
    // waiting to a reply by itself, and the first character's frame draws nothing else. The store, whose
    // every change the whole page draws again, takes the text STORE_TEXT_INTERVAL_MS after the first showing
    // and at most as often since, at once when the text is taken back, before any other change of the reply
    // and at the end.
    let shownText = "";
    let storedText = "";
    let storedAt = 0;
    const storeText = () => {
      if (storedText === shownText) return;
      storedText = shownText;
      storedAt = performance.now();
      setReply((m) => ({ ...m, text: storedText }));
    };
    const showText = () => {
      if (shownText === replyText) return;
      if (shownText === "") {
        markTurn("first-shown");
        storedAt = performance.now();
      }
      shownText = replyText;
      liveReplies.show(reply.id, shownText);
      if (shownText.length < storedText.length || performance.now() - storedAt >= STORE_TEXT_INTERVAL_MS) storeText();
    };
    const endStoring = liveReplies.storeWith(reply.id, () => {
      showText();
      storeText();
    });
    const frames = deps.nextFrame ?? pacedShowings({ frame: nextFrame, later: (run, ms) => setTimeout(run, ms), now: () => performance.now() });
    let frameAsked = false;
    const onEvent = (event: AgentEvent) => {
      if (event.type !== "text-delta") {
        showText();
        storeText();
      }
      switch (event.type) {
        case "text-delta":
          if (replyText === "") markTurn("first-piece");
          replyText += event.delta;
          if (!frameAsked) {
            frameAsked = true;
            frames(() => {
              frameAsked = false;
              showText();
            });
          }
          return;
        case "tool-call":
          called.push(event.toolName);
          applyToolCall(event, events);
          return;
        case "tool-result":
          applyToolResult(event, events);
          return;
        case "error":
          turnError = event.message;
          ctx.commit({ notice: event.message });
          return;
        default:
          return;
      }
    };
    const onError = (error: unknown) => {
      if (!controller.signal.aborted) onEvent({ type: "error", message: errorText(error) });
    };
    // The early reply's request left in this task, before the page renders the sent message.
    const reading = early ? readReply(runChatTurn({ ...request, signal: early.signal }), onEvent, onError, early.checked) : undefined;
    /** An early reply the check did not agree with: the text it showed goes, once it has stopped reading. */
    const dropEarly = async () => {
      if ((await reading) !== "abandoned") return false;
      replyText = "";
      showText();
      return true;
    };
    let restarted = false;

    if (!useCloud) {
      // The start of the server is shared and goes on in the background; a stop ends this turn at once
      // rather than when the model has loaded, and a failing check ends it like any failure of a turn.
      const stopped = new Promise<"stopped">((resolve) => {
        if (controller.signal.aborted) resolve("stopped");
        controller.signal.addEventListener("abort", () => resolve("stopped"), { once: true });
      });
      let sentence: string | undefined;
      try {
        const ensuring = needs.ensureLocalChatModel(model, () => (restarted = true));
        // Once stopped, a later failure of the check is no longer this turn's to report.
        ensuring.catch(() => {});
        const ready = await Promise.race([ensuring, stopped]);
        if (ready === "stopped") {
          early?.settle("cancelled");
          await dropEarly();
          endEmpty({ stopped: true });
          finish();
          return { text: "", drop };
        }
        sentence = ready;
      } catch (error) {
        early?.settle("cancelled");
        await dropEarly();
        const message = errorText(error);
        ctx.commit({ notice: message });
        endEmpty({ failed: message });
        finish();
        if (task) throw new Error(message);
        return undefined;
      }
      if (sentence !== undefined) {
        early?.settle("cancelled");
        await dropEarly();
        ctx.commit({ notice: null });
        setReply((m) => ({ ...m, text: sentence }));
        finish();
        if (task) throw new Error(sentence);
        return undefined;
      }
      early?.settle(restarted ? "restarted" : "as-is");
    }

    markTurn("server-ready");

    try {
      // A server started again since the last check gets the request anew.
      if (!early || (await dropEarly())) await readReply(runChatTurn(request), onEvent, onError);
    } finally {
      endStoring();
      showText();
      storeText();
      if (controller.signal.aborted) endEmpty({ stopped: true });
      else endEmpty({ failed: turnError ?? NO_ANSWER_TEXT });
      finish();
    }

    const outcome: TurnOutcome = { text: replyText, drop };
    if (task) {
      if (turnError !== undefined && replyText === "") throw new Error(turnError);
      return outcome;
    }
    if (replyText === "" || useCloud || isPrivate) return outcome;

    try {
      const fact = await replyHousekeeping(ctx, {
        settings,
        model,
        threadId,
        userMessage,
        replyText,
        history,
        titleAtStart,
        facts: memory,
        ...(projectRecord ? { projectId: projectRecord.id } : {}),
        called,
      });
      if (fact) ctx.commit({ notice: savedToMemoryNotice(fact) });
    } catch (error) {
      deps.warn("[vuri] housekeeping pass failed", error);
    }
    return outcome;
  };

  const operations = {
    send,

    stop: (): void => {
      ctx.turn.approvals.denyAll();
      if (ctx.state().question) needs.answerQuestion(null);
      ctx.turn.abort?.abort();
    },

    setNotice: (text: string | null): void => ctx.commit({ notice: text }),

    setImageMode: (on: boolean): void => ctx.commit({ imageMode: on }),

    /** Runs the reply path once through a made-up turn answered in the page, unless a turn has run. */
    warmTurn: async (): Promise<void> => {
      if (pathWarmed) return;
      pathWarmed = true;
      try {
        await warmTurnPath(ctx.state());
      } catch (error) {
        deps.warn("[vuri] warming the reply path failed", error);
      }
    },
  };
  return { operations } satisfies Slice<typeof operations>;
}
