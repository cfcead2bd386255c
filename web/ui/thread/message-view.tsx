// One message of the thread with its parts in their fixed order: plan, steps, attachments, images, body,
// brief button, widgets, run-on-cloud, sources, meta line, call line and actions.

import type { ReactNode } from "react";
import { ZapIcon } from "lucide-react";
import type { VuriController } from "@/engine/controller/controller";
import type { Message } from "@/records/controller-types";
import { PlanCard } from "@/ui/cards/plan-card";
import { FadeIn } from "@/ui/effects/fade-in";
import { SourcesList } from "@/ui/cards/sources-list";
import { ToolStepsList } from "@/ui/cards/tool-steps-list";
import { Button } from "@/kit/button";
import { Response } from "@/kit/response";
import { ShinyText } from "@/kit/shiny-text";
import { mergeClassNames } from "@/kit/utils";
import { AttachmentRow } from "./attachment-row";
import { formatCallDuration } from "@/voice/call-format";
import { RUN_ON_CLOUD_LABEL } from "./engine-labels";
import { GeneratedImage } from "./generated-image";
import type { ViewedImage } from "./image-viewer";
import { messageBody } from "./message-body";
import { MetaLine } from "./meta-line";
import { QuotedBubbleContent } from "./quoted-bubble";
import type { Rating, ThreadSlots } from "./thread-slot-types";

export interface MessageViewProps {
  message: Message;
  previous: Message | undefined;
  isLast: boolean;
  isLatestExchange: boolean;
  live: boolean;
  vuri: VuriController;
  slots: ThreadSlots;
  onOpenImage(image: ViewedImage): void;
  onRate(rating: Rating): void;
  onRetry(): void;
  onEdit(): void;
  onSave?: () => void;
  onShare?: () => void;
  onSendText(text: string): void;
}

const isBlank = (text: string) => text.trim() === "";

function Body({ message, live, vuri, slots }: Pick<MessageViewProps, "message" | "live" | "vuri" | "slots">): ReactNode {
  const body = messageBody(message, {
    live,
    approvalPending: vuri.pendingApproval !== null,
    questionPending: vuri.pendingQuestion !== null,
  });
  switch (body.kind) {
    case "user-bubble":
    case "user-quoted":
      return (
        <div
          data-slot="user-bubble"
          className="max-w-[80%] rounded-2xl bg-secondary px-4 py-2.5 text-[15px] whitespace-pre-wrap break-words text-secondary-foreground select-text"
        >
          {body.kind === "user-quoted" && message.quote ? <QuotedBubbleContent message={message} quote={message.quote} /> : message.text}
        </div>
      );
    case "reply":
      return (
        <div data-reply-scope className="prose-vuri w-full text-[15px]">
          <Response>{message.text}</Response>
        </div>
      );
    case "handoff-working":
    case "status":
      return <ShinyText className="text-sm">{body.text}</ShinyText>;
    case "handoff-status":
      return <p className="text-sm text-muted-foreground">{slots.handoffStatusText(message.handoff).replaceAll("your Mac", "this Mac")}</p>;
    case "asked":
      return <p className="text-sm text-muted-foreground">{body.text}</p>;
    case "none":
      return null;
  }
}

function Images({ message, previous, slots, onOpenImage }: Pick<MessageViewProps, "message" | "previous" | "slots" | "onOpenImage">) {
  const prompt = previous && !isBlank(previous.text) ? previous.text : "image";
  const blobIds = message.images ?? [];
  const dataUrls = Array.isArray(message.imageData) ? message.imageData.filter((url): url is string => typeof url === "string") : [];
  if (blobIds.length > 0) {
    return blobIds.map((blobId) => <GeneratedImage key={blobId} blobId={blobId} prompt={prompt} getBlob={slots.getBlob} onOpen={onOpenImage} />);
  }
  return dataUrls.map((url, index) => <GeneratedImage key={index} dataUrl={url} prompt={prompt} getBlob={slots.getBlob} onOpen={onOpenImage} />);
}

export function MessageView(props: MessageViewProps) {
  const { message, previous, isLast, live, vuri, slots } = props;
  const assistant = message.role === "assistant";
  const { WidgetFrame, PlayBriefButton, MessageActionBar } = slots;
  const tools = message.tools ?? [];
  const callMs = typeof message.voiceCallMs === "number" ? message.voiceCallMs : undefined;
  const showRunOnCloud =
    assistant && message.label === "on-device" && isLast && !vuri.isPrivate && previous !== undefined && slots.asksForInteractiveAnswer(previous.text);
  const showActions = !(assistant && isBlank(message.text) && message.askedQuestions !== undefined);

  return (
    <FadeIn duration={0.3} offset={4} className={mergeClassNames("flex flex-col gap-2", assistant ? "items-start" : "items-end")}>
      <div data-slot="message" data-role={message.role} data-message-id={message.id} className={mergeClassNames("group/message flex w-full flex-col gap-2", assistant ? "items-start" : "items-end")}>
        {message.plan && message.plan.length > 0 ? <PlanCard items={message.plan} live={live} /> : null}
        {tools.length > 0 ? <ToolStepsList steps={tools} live={live} /> : null}
        {message.attachments && message.attachments.length > 0 ? (
          <AttachmentRow attachments={message.attachments} getBlob={slots.getBlob} onOpen={props.onOpenImage} />
        ) : null}
        <Images {...props} />
        <Body message={message} live={live} vuri={vuri} slots={slots} />
        {assistant && message.source === "daily-brief" && !live && !isBlank(message.text) ? <PlayBriefButton message={message} /> : null}
        {(message.widgets ?? []).map((widget, index) => (
          <WidgetFrame
            key={`${message.id}-${index}`}
            title={widget.title}
            html={widget.html}
            {...(vuri.isPrivate ? {} : { onSave: () => vuri.saveToArtifacts({ title: widget.title, kind: "html", content: widget.html }) !== null })}
            {...(vuri.streaming ? {} : { onAsk: props.onSendText })}
          />
        ))}
        {showRunOnCloud ? (
          <Button type="button" variant="outline" size="xs" className="rounded-full" onClick={() => void vuri.runOnCloud()}>
            <ZapIcon aria-hidden />
            {RUN_ON_CLOUD_LABEL}
          </Button>
        ) : null}
        {assistant && tools.length > 0 && !live ? <SourcesList steps={tools} /> : null}
        {assistant && message.label && !live ? <MetaLine message={message} /> : null}
        {!assistant && callMs !== undefined ? (
          <p className="text-[11px] text-muted-foreground">Voice call {formatCallDuration(callMs)}</p>
        ) : null}
        {showActions ? (
          <MessageActionBar
            message={message}
            streaming={live}
            isLatestExchange={props.isLatestExchange}
            onFeedback={props.onRate}
            onRetry={props.onRetry}
            onEdit={props.onEdit}
            {...(props.onSave ? { onSave: props.onSave } : {})}
            {...(props.onShare ? { onShare: props.onShare } : {})}
          />
        ) : null}
      </div>
    </FadeIn>
  );
}
