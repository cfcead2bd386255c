// The screen of the active chat: its messages, the cards waiting for the user, the queue, the notice and
// the composer. It turns what the user does on messages into controller calls.
//
// A thread may hold tens of thousands of messages: only those on screen and a margin around them are in
// the page (row-window.ts), and each draws again only when it changes. (Leaving every row in the page and
// skipping the off-screen ones with content-visibility was tried: WebKit then gives their text as empty to
// innerText, which is what reading and copying a chat rely on.)

import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { toast } from "sonner";
import type { VuriController } from "@/engine/controller/controller";
import type { Attachment, Message, QueueItem } from "@/records/controller-types";
import { titleFromText } from "@/documents/artifacts";
import { ApprovalCard } from "@/ui/cards/approval-card";
import { QuestionCard } from "@/ui/cards/question-card";
import { Composer, type ComposerConnectors } from "@/ui/composer/composer";
import { focusComposer } from "@/ui/composer/composer-focus";
import { CloudOfferCard, offersCloud } from "./cloud-offer-card";
import { copyWhenReady } from "./copy-when-ready";
import { ImageViewer, type ViewedImage } from "./image-viewer";
import { MessageView, placeInThread, type MessageActions } from "./message-view";
import { NoticeBanner } from "./notice-banner";
import { QueuePanel } from "./queue-panel";
import { useRowWindow } from "./row-window";
import { quotedMessageText, stripQuotePrefix } from "./quoting";
import type { FeedbackTarget, FeedbackValues, Rating, ThreadSlots } from "./thread-slot-types";
import { defaultThreadSlots } from "./thread-slots";
import { useThreadEdits } from "./use-thread-edits";
import type { ScheduleCheck } from "@/ui/tasks/schedule-from-chat";

export interface ThreadViewProps {
  vuri: VuriController;
  connectors: ComposerConnectors;
  onOpenApps(): void;
  onOpenArtifacts(): void;
  draft: string;
  setDraft(text: string): void;
  /** True when the text was taken as a request to schedule a task, and nothing is to be sent. */
  scheduleFromChat: ScheduleCheck;
  slots?: ThreadSlots;
}

const errorMessage = (error: unknown) => (error instanceof Error ? error.message : String(error));

/**
 * Whether a message's row fades in when it is drawn: those on screen when the chat opens and those added
 * while it is open do, once; a row drawn again after scrolling away and back, or first drawn because the
 * reader scrolled to it, is simply there, as it would be had every row stayed in the page.
 */
function useFirstAppearance(threadId: string | null, ids: readonly string[], from: number, to: number): (id: string) => boolean {
  const visit = useRef<{ threadId: string | null; opening: boolean; known: Set<string>; drawn: Set<string> } | null>(null);
  if (visit.current === null || visit.current.threadId !== threadId) {
    visit.current = { threadId, opening: true, known: new Set(ids), drawn: new Set() };
  }
  const current = visit.current;
  useLayoutEffect(() => {
    current.opening = false;
    for (const id of ids.slice(from, to)) current.drawn.add(id);
  });
  return useCallback((id: string) => !current.drawn.has(id) && (current.opening || !current.known.has(id)), [current]);
}

export function ThreadView(props: ThreadViewProps) {
  const { vuri, draft, setDraft, slots = defaultThreadSlots } = props;
  const thread = vuri.active;
  const messages = thread?.messages ?? [];
  const activeId = thread?.id ?? null;
  const { editingIndex, setEditingIndex, stagedQuote, setStagedQuote, keptAttachments, setKeptAttachments } = useThreadEdits(activeId, vuri.isPrivate);
  const [feedbackTarget, setFeedbackTarget] = useState<FeedbackTarget | null>(null);
  const [viewed, setViewed] = useState<ViewedImage | null>(null);
  const scrollRef = useRef<HTMLDivElement | null>(null);
  const rowsRef = useRef<HTMLDivElement | null>(null);
  const endRef = useRef<HTMLDivElement | null>(null);
  const { readAloud } = slots;

  const ids = useMemo(() => messages.map((message) => message.id), [messages]);
  // The call screen takes the chat's place; the chat comes back on a new scroll area, which opens on its end.
  const onCall = thread ? vuri.voiceThreadId === thread.id : false;
  const rows = useRowWindow(activeId, ids, scrollRef, rowsRef, endRef, !onCall);
  const appearance = useFirstAppearance(activeId, ids, rows.from, rows.to);

  const lastText = messages.at(-1)?.text;
  const cardShown = vuri.pendingQuestion !== null || vuri.pendingApproval !== null;
  // Also when what sits below the messages comes or goes (a card, the queue, the notice) and when a reply
  // ends and shows its actions: each moves the end of the chat, and the web view keeps the scroll offset.
  // Before the paint, so an opened chat's first frame shows its end.
  const { showEnd } = rows;
  useLayoutEffect(() => {
    showEnd();
  }, [activeId, onCall, messages.length, lastText, vuri.streaming, cardShown, vuri.queue.length, vuri.notice, showEnd]);

  // A reply that just ended is read aloud when the user asked for that.
  const wasStreaming = useRef(vuri.streaming);
  useEffect(() => {
    const ended = wasStreaming.current && !vuri.streaming;
    wasStreaming.current = vuri.streaming;
    if (!ended || !readAloud.isAutoReadAloud()) return;
    const last = messages.at(-1);
    if (last && last.role === "assistant" && last.text.trim() !== "") readAloud.readAloud(last.id, last.text);
  }, [vuri.streaming, messages, readAloud]);

  useEffect(() => readAloud.stopReadAloud, [activeId, readAloud]);

  // A card the user answered leaves with the focus inside it, which would fall to the page; once the cards
  // are gone the message box takes it.
  const answeredCard = useRef(false);
  useEffect(() => {
    if (cardShown || !answeredCard.current) return;
    answeredCard.current = false;
    focusComposer();
  }, [cardShown]);

  const send = useCallback(
    async (text: string, attachments: Attachment[]) => {
      readAloud.stopReadAloud();
      slots.dismissVoiceCall();
      const quote = stagedQuote;
      const replace = editingIndex !== null ? { replaceFrom: editingIndex } : {};
      setStagedQuote(null);
      setEditingIndex(null);
      setKeptAttachments([]);
      if (quote) {
        void vuri.send(quotedMessageText(quote, text), { attachments, quote, ...replace });
        return;
      }
      const scheduling = !vuri.isPrivate && editingIndex === null && attachments.length === 0 && props.scheduleFromChat(text);
      if (scheduling !== false && (await scheduling)) return;
      void vuri.send(text, { attachments, ...replace });
    },
    [vuri, stagedQuote, editingIndex, readAloud, slots, props, setStagedQuote, setEditingIndex, setKeptAttachments],
  );

  const edit = (message: Message, index: number) => {
    setDraft(message.quote ? stripQuotePrefix(message.quote, message.text) : message.text);
    setStagedQuote(message.quote ?? null);
    // The message's photos and files go with the edited text unless the user removes them.
    setKeptAttachments(message.attachments ?? []);
    setEditingIndex(index);
    focusComposer("end");
  };

  const retry = async () => {
    if (vuri.isPrivate || vuri.retryUsesCloud || slots.retryEngine === null) {
      await vuri.retry();
      return;
    }
    const engine = slots.retryEngine.choice() ?? (await slots.retryEngine.ask(vuri.retryImageIsLocal ? "image" : "chat"));
    if (engine !== null) await vuri.retry(engine);
  };

  const rate = (message: Message, rating: Rating) => {
    const previous = message.feedback;
    slots.feedback.setFeedback(message.id, rating);
    if (previous !== rating) setFeedbackTarget({ scope: "message", rating, msgId: message.id });
  };

  const feedbackSent = (sent: boolean) => {
    if (sent) {
      toast.success("Thanks for the feedback");
      return;
    }
    toast("Saved on this device", {
      description: slots.feedback.canSend ? "Couldn't reach the Morvo AI cloud. Try again later." : "Sign in to send feedback.",
    });
  };

  const submitFeedback = async (target: FeedbackTarget, values: FeedbackValues) => {
    setFeedbackTarget(null);
    feedbackSent(await slots.feedback.sendFeedback({ ...target, ...values }));
  };

  const rateChat = async (rating: "bad" | "fine" | "good") => {
    if (!thread) return;
    slots.feedback.setSessionFeedback(thread.id, rating);
    if (rating !== "fine") {
      setFeedbackTarget({ scope: "session", rating });
      return;
    }
    feedbackSent(await slots.feedback.sendFeedback({ scope: "session", rating: "fine", includeConversation: false }));
  };

  const save = (message: Message) => {
    const artifact = vuri.saveToArtifacts({ title: titleFromText(message.text, "Saved reply"), kind: "markdown", content: message.text });
    if (artifact) toast.success("Saved to Artifacts", { action: { label: "View", onClick: props.onOpenArtifacts } });
  };

  // Called inside the click: the clipboard write starts there, holding the link that is on its way.
  const share = async (message: Message) => {
    const link = slots.feedback.shareAnswer(message.id);
    const [shared, copied] = await Promise.allSettled([link, copyWhenReady(link)]);
    const failure = shared.status === "rejected" ? shared.reason : copied.status === "rejected" ? copied.reason : null;
    if (failure === null) toast.success("Link copied", { description: "Anyone with it can read this answer and the question above it." });
    else toast.error("Couldn't share", { description: errorMessage(failure) });
  };

  // The messages keep one actions object; each call reaches what this render of the view knows.
  const latest = useRef({ slots, rate, retry, edit, save, share, vuri, setViewed, appearance });
  latest.current = { slots, rate, retry, edit, save, share, vuri, setViewed, appearance };
  const actions = useMemo<MessageActions>(
    () => ({
      slots: () => latest.current.slots,
      appears: (id) => latest.current.appearance(id),
      openImage: (image) => latest.current.setViewed(image),
      rate: (message, rating) => latest.current.rate(message, rating),
      retry: () => void latest.current.retry(),
      edit: (message, index) => latest.current.edit(message, index),
      save: (message) => latest.current.save(message),
      share: (message) => void latest.current.share(message),
      sendText: (text) => void latest.current.vuri.send(text),
      runOnCloud: () => void latest.current.vuri.runOnCloud(),
      saveWidget: (title, html) => latest.current.vuri.saveToArtifacts({ title, kind: "html", content: html }) !== null,
    }),
    [],
  );

  // Only here, after the last hook: the call screen must not change how many hooks a render runs.
  if (onCall) return <slots.VoiceCallView vuri={vuri} />;

  const answerQuestion: typeof vuri.answerQuestion = (answers) => {
    answeredCard.current = true;
    vuri.answerQuestion(answers);
  };
  const answerApproval: typeof vuri.answerApproval = (choice) => {
    answeredCard.current = true;
    vuri.answerApproval(choice);
  };

  const editQueued = (item: QueueItem) => {
    vuri.removeQueued(item.id);
    setDraft(item.text);
  };

  const { ChatRatingStrip, FeedbackDialog, SelectionReply, VoiceCallEndedBar } = slots;
  const lastCall = slots.lastVoiceCall(vuri);
  // The call's last reply is rated the way its thumbs would rate it.
  const callReply = lastCall?.messageId ? messages.find((message) => message.id === lastCall.messageId) : undefined;

  return (
    <div data-slot="thread-view" className="flex h-full min-h-0 flex-col">
      {/* Focusable from code only: it takes the focus from a row leaving the page, so the keys that scroll
          the chat keep reaching it. The view holds its place itself (row-window.ts), so the browser must not. */}
      <div ref={scrollRef} tabIndex={-1} data-slot="thread-scroll" className="min-h-0 flex-1 overflow-y-auto outline-none [overflow-anchor:none]">
        <div className="mx-auto flex w-full max-w-3xl flex-col gap-6 px-4 py-6">
          <div ref={rowsRef} data-slot="thread-rows" className="flex flex-col">
            <div aria-hidden style={{ height: rows.before }} />
            {messages.slice(rows.from, rows.to).map((message, offset) => {
              const index = rows.from + offset;
              return (
                <div key={message.id} ref={rows.rowRef(message.id)} className={index > 0 ? "flex flex-col pt-6" : "flex flex-col"}>
                  <MessageView
                    {...placeInThread(messages, index)}
                    live={vuri.streaming && index === messages.length - 1}
                    // Only a message with widgets reads it: the others keep their props, so a reply starting or
                    // ending does not draw every message on screen again.
                    streaming={message.widgets !== undefined && message.widgets.length > 0 && vuri.streaming}
                    isPrivate={vuri.isPrivate}
                    approvalPending={vuri.pendingApproval !== null}
                    questionPending={vuri.pendingQuestion !== null}
                    canShare={slots.feedback.canSend}
                    actions={actions}
                  />
                </div>
              );
            })}
            <div aria-hidden style={{ height: rows.after }} />
          </div>
          {thread ? (
            <ChatRatingStrip
              thread={thread}
              streaming={vuri.streaming}
              onRate={(rating) => void rateChat(rating)}
              onDismiss={() => slots.feedback.setSessionFeedback(thread.id, "dismissed")}
            />
          ) : null}
          {offersCloud(vuri) ? <CloudOfferCard onChoose={(mode) => void vuri.setThreadCloud(mode)} /> : null}
          <div ref={endRef} data-slot="thread-end" />
        </div>
      </div>
      <div className="mx-auto flex w-full max-w-3xl flex-col gap-2 px-4 pb-3">
        {lastCall && thread && lastCall.threadId === thread.id ? (
          <VoiceCallEndedBar
            durationMs={lastCall.durationMs}
            onDismiss={slots.dismissVoiceCall}
            {...(callReply ? { onRate: (rating: Rating) => rate(callReply, rating) } : {})}
          />
        ) : null}
        {vuri.pendingQuestion ? <QuestionCard questions={vuri.pendingQuestion.questions} onAnswer={answerQuestion} /> : null}
        {vuri.pendingApproval ? <ApprovalCard card={vuri.pendingApproval} onAnswer={answerApproval} /> : null}
        {vuri.queue.length > 0 ? <QueuePanel items={vuri.queue} onEdit={editQueued} onRemove={(item) => vuri.removeQueued(item.id)} /> : null}
        {vuri.notice ? <NoticeBanner notice={vuri.notice} /> : null}
        <Composer
          vuri={vuri}
          connectors={props.connectors}
          onOpenApps={props.onOpenApps}
          draft={draft}
          setDraft={setDraft}
          onSend={send}
          editing={editingIndex !== null}
          compact
          quote={stagedQuote}
          onClearQuote={() => setStagedQuote(null)}
          kept={{ attachments: keptAttachments, getBlob: slots.getBlob, onRemove: (id) => setKeptAttachments((list) => list.filter((a) => a.id !== id)) }}
          slots={slots.composer}
        />
      </div>
      {/* A selection belongs to the chat it was made in: another chat starts without its Reply button. */}
      <SelectionReply key={activeId ?? ""} scrollRef={scrollRef} onQuote={setStagedQuote} />
      <FeedbackDialog target={feedbackTarget} onCancel={() => setFeedbackTarget(null)} onSubmit={(target, values) => void submitFeedback(target, values)} />
      <ImageViewer image={viewed} onClose={() => setViewed(null)} />
    </div>
  );
}
