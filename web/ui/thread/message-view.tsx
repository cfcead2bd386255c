// One message of the thread with its parts in their fixed order: plan, steps, attachments, images, body,
// brief button, widgets, run-on-cloud, sources, meta line, call line and actions. A long thread holds
// thousands of these, so a message takes only plain values and one unchanging set of actions, and draws again
// only when one of those values changes or, while its reply streams, when the reply's text grows.

import { Fragment, memo, useState, type ReactNode } from "react";
import { ZapIcon } from "lucide-react";
import type { Message } from "@/records/controller-types";
import { useLiveText } from "@/engine/controller/live-reply";
import { PlanCard } from "@/ui/cards/plan-card";
import { SourcesList } from "@/ui/cards/sources-list";
import { ToolStepsList } from "@/ui/cards/tool-steps-list";
import { Button } from "@/kit/button";
import { PlainPieces } from "@/kit/plain-pieces";
import { Response } from "@/kit/response";
import { PIECE_CHARS } from "@/kit/reply-pieces";
import { ShinyText } from "@/kit/shiny-text";
import { mergeClassNames } from "@/kit/utils";
import { AttachmentRow } from "./attachment-row";
import { threadCallLength } from "./call-length";
import { RUN_ON_CLOUD_LABEL } from "./engine-labels";
import { GeneratedImage } from "./generated-image";
import type { ViewedImage } from "./image-viewer";
import { messageBody, replyParts, type MessageBody } from "./message-body";
import { MetaLine } from "./meta-line";
import { QuotedBubbleContent } from "./quoted-bubble";
import type { Rating, ThreadSlots } from "./thread-slot-types";
import { aboutThisComputer } from "@/kit/platform-words";

/** What a message does, answered by the thread view at the time of the call; the object never changes. */
export interface MessageActions {
  slots(): ThreadSlots;
  /** Whether the message's row fades in now that it is drawn (asked once, when the row enters the page). */
  appears(id: string): boolean;
  openImage(image: ViewedImage): void;
  rate(message: Message, rating: Rating): void;
  retry(): void;
  edit(message: Message, index: number): void;
  save(message: Message): void;
  share(message: Message): void;
  sendText(text: string): void;
  runOnCloud(): void;
  saveWidget(title: string, html: string): boolean;
}

export interface MessageViewProps {
  message: Message;
  index: number;
  /** The text of the message before this one, if any (a reply's picture is named after it). */
  previousText: string | undefined;
  isLast: boolean;
  isLatestExchange: boolean;
  live: boolean;
  /** A reply of this thread is streaming (not necessarily this message). */
  streaming: boolean;
  isPrivate: boolean;
  approvalPending: boolean;
  questionPending: boolean;
  canShare: boolean;
  actions: MessageActions;
}

const isBlank = (text: string) => text.trim() === "";

/** The props of the row of `messages[index]` that follow from its place in the thread. */
export function placeInThread(messages: readonly Message[], index: number) {
  return {
    message: messages[index],
    index,
    previousText: messages[index - 1]?.text,
    isLast: index === messages.length - 1,
    isLatestExchange: index >= messages.length - 2,
  };
}

function Body({ message, body, slots, widget }: { message: Message; body: MessageBody; slots: ThreadSlots; widget(index: number): ReactNode }): ReactNode {
  switch (body.kind) {
    case "user-bubble":
    case "user-quoted":
      return (
        <div
          data-slot="user-bubble"
          className="max-w-[80%] rounded-2xl bg-secondary px-4 py-2.5 text-[15px] whitespace-pre-wrap break-words text-secondary-foreground select-text"
        >
          {body.kind === "user-quoted" && message.quote ? <QuotedBubbleContent message={message} quote={message.quote} /> : <PlainPieces text={message.text} />}
        </div>
      );
    case "reply":
      // Text written before a widget reads above it, and text written after it below it.
      return replyParts(message).map((part, index) => (
        <Fragment key={index}>
          {part.text.trim() !== "" ? (
            <div data-reply-scope className="prose-vuri w-full text-[15px]">
              <Response>{part.text}</Response>
            </div>
          ) : null}
          {part.widgets.map(widget)}
        </Fragment>
      ));
    case "handoff-working":
    case "status":
      return <ShinyText className="text-sm">{body.text}</ShinyText>;
    case "handoff-status":
      return <p className="text-sm text-muted-foreground">{aboutThisComputer(slots.handoffStatusText(message.handoff).replaceAll("your Mac", "this Mac"))}</p>;
    case "asked":
    case "ended":
      return <p className="text-sm text-muted-foreground">{body.text}</p>;
    case "none":
      return null;
  }
}

function Images({ message, previousText, slots, onOpenImage }: Pick<MessageViewProps, "message" | "previousText"> & { slots: ThreadSlots; onOpenImage(image: ViewedImage): void }) {
  const prompt = previousText !== undefined && !isBlank(previousText) ? previousText : "image";
  const blobIds = message.images ?? [];
  const dataUrls = Array.isArray(message.imageData) ? message.imageData.filter((url): url is string => typeof url === "string") : [];
  if (blobIds.length > 0) {
    return blobIds.map((blobId) => <GeneratedImage key={blobId} blobId={blobId} prompt={prompt} getBlob={slots.getBlob} onOpen={onOpenImage} />);
  }
  return dataUrls.map((url, index) => <GeneratedImage key={index} dataUrl={url} prompt={prompt} getBlob={slots.getBlob} onOpen={onOpenImage} />);
}

/** A message longer than this, about a screenful of text, fades in without the blur (see .message-appear-sharp). */
const BLURRED_FADE_CHARS = PIECE_CHARS;

export const MessageView = memo(function MessageView(props: MessageViewProps) {
  const { previousText, isLast, live, isPrivate, actions } = props;
  // While it streams, the reply's text of each frame reaches this message alone (the store has it later).
  const text = useLiveText(props.message.id, props.message.text, live);
  const message = text === props.message.text ? props.message : { ...props.message, text };
  const slots = actions.slots();
  const assistant = message.role === "assistant";
  const { WidgetFrame, PlayBriefButton, MessageActionBar } = slots;
  const tools = message.tools ?? [];
  const callMs = typeof message.voiceCallMs === "number" ? message.voiceCallMs : undefined;
  const showRunOnCloud =
    assistant && message.label === "on-device" && isLast && !isPrivate && previousText !== undefined && slots.asksForInteractiveAnswer(previousText);
  const showActions = !(assistant && isBlank(message.text) && message.askedQuestions !== undefined);
  const body = messageBody(message, { live, approvalPending: props.approvalPending, questionPending: props.questionPending });
  const widgets = message.widgets ?? [];
  const widgetFrame = (index: number) => (
    <WidgetFrame
      key={`${message.id}-${index}`}
      runKey={`${message.id}-${index}`}
      title={widgets[index].title}
      html={widgets[index].html}
      {...(isPrivate ? {} : { onSave: () => actions.saveWidget(widgets[index].title, widgets[index].html) })}
      {...(props.streaming ? {} : { onAsk: actions.sendText })}
    />
  );
  const canSave = assistant && !isPrivate && !isBlank(message.text);
  // Settled when the row enters the page: a row that comes back after scrolling away does not fade again,
  // and a streaming reply that grows long does not start its fade over.
  const [fades] = useState(() => (actions.appears(message.id) ? (message.text.length > BLURRED_FADE_CHARS ? "message-appear-sharp" : "message-appear") : undefined));

  return (
    <div data-appear={fades ? "" : undefined} className={mergeClassNames("flex flex-col gap-2", assistant ? "items-start" : "items-end", fades)}>
      <div data-slot="message" data-role={message.role} data-message-id={message.id} className={mergeClassNames("group/message flex w-full flex-col gap-2", assistant ? "items-start" : "items-end")}>
        {message.plan && message.plan.length > 0 ? <PlanCard items={message.plan} live={live} /> : null}
        {tools.length > 0 ? <ToolStepsList steps={tools} live={live} /> : null}
        {message.attachments && message.attachments.length > 0 ? (
          <AttachmentRow attachments={message.attachments} getBlob={slots.getBlob} onOpen={actions.openImage} />
        ) : null}
        <Images message={message} previousText={previousText} slots={slots} onOpenImage={actions.openImage} />
        <Body message={message} body={body} slots={slots} widget={widgetFrame} />
        {assistant && message.source === "daily-brief" && !live && !isBlank(message.text) ? <PlayBriefButton message={message} /> : null}
        {body.kind === "reply" ? null : widgets.map((_, index) => widgetFrame(index))}
        {showRunOnCloud ? (
          <Button type="button" variant="outline" size="xs" className="rounded-full" onClick={actions.runOnCloud}>
            <ZapIcon aria-hidden />
            {RUN_ON_CLOUD_LABEL}
          </Button>
        ) : null}
        {assistant && tools.length > 0 && !live ? <SourcesList steps={tools} /> : null}
        {assistant && message.label && !live ? <MetaLine message={message} /> : null}
        {!assistant && callMs !== undefined ? (
          <p className="text-[11px] text-muted-foreground">Voice call {threadCallLength(callMs)}</p>
        ) : null}
        {showActions ? (
          <MessageActionBar
            message={message}
            streaming={live}
            isLatestExchange={props.isLatestExchange}
            onFeedback={(rating) => actions.rate(message, rating)}
            onRetry={actions.retry}
            onEdit={() => actions.edit(message, props.index)}
            {...(canSave ? { onSave: () => actions.save(message) } : {})}
            {...(assistant && props.canShare ? { onShare: () => actions.share(message) } : {})}
          />
        ) : null}
      </div>
    </div>
  );
});
