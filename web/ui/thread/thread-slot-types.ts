// The places in the thread view that other screens fill: message actions and feedback, widgets, voice
// calls, read-aloud, image blobs, the retry engine question and the handoff status.

import type { ComponentType, RefObject } from "react";
import type { Message, Quote, Thread } from "@/records/controller-types";
import type { VuriController } from "@/engine/controller/controller";
import type { ComposerSlots } from "@/ui/composer/composer-slots";
import type { VoiceCallEndedBarProps } from "@/voice/voice-call-ended-bar";
import type { LastVoiceCall } from "@/voice/voice-session";

export type Rating = "good" | "bad";
export type FeedbackTarget =
  | { scope: "message"; rating: Rating; msgId: string }
  | { scope: "session"; rating: Rating };

export interface FeedbackValues {
  category?: string;
  comment?: string;
  includeConversation: boolean;
}

export type FeedbackPayload =
  | (FeedbackTarget & FeedbackValues)
  | { scope: "session"; rating: "fine"; includeConversation: false };

export interface MessageActionBarProps {
  message: Message;
  streaming: boolean;
  isLatestExchange: boolean;
  onFeedback(rating: Rating): void;
  onRetry(): void;
  onEdit(): void;
  onSave?: () => void;
  onShare?: () => void;
}

export interface FeedbackDialogProps {
  target: FeedbackTarget | null;
  onCancel(): void;
  onSubmit(target: FeedbackTarget, values: FeedbackValues): void;
}

export interface ChatRatingStripProps {
  thread: Thread;
  streaming: boolean;
  onRate(rating: "bad" | "fine" | "good"): void;
  onDismiss(): void;
}

export interface WidgetFrameProps {
  title: string;
  html: string;
  onAsk?: (text: string) => void;
  onSave?: () => boolean;
  bare?: boolean;
  runKey?: string;
}

export interface SelectionReplyProps {
  scrollRef: RefObject<HTMLElement | null>;
  onQuote(quote: Quote): void;
}

export type RetryEngine = "cloud" | "local";

export interface ThreadSlots {
  MessageActionBar: ComponentType<MessageActionBarProps>;
  FeedbackDialog: ComponentType<FeedbackDialogProps>;
  ChatRatingStrip: ComponentType<ChatRatingStripProps>;
  feedback: {
    canSend: boolean;
    setFeedback(msgId: string, rating: Rating): void;
    setSessionFeedback(threadId: string, value: string): void;
    sendFeedback(payload: FeedbackPayload): Promise<boolean>;
    shareAnswer(msgId: string): Promise<string>;
  };
  readAloud: {
    readAloud(messageId: string, text: string): void;
    stopReadAloud(): void;
    isAutoReadAloud(): boolean;
  };
  WidgetFrame: ComponentType<WidgetFrameProps>;
  VoiceCallView: ComponentType<{ vuri: VuriController }>;
  VoiceCallEndedBar: ComponentType<VoiceCallEndedBarProps>;
  PlayBriefButton: ComponentType<{ message: Message }>;
  SelectionReply: ComponentType<SelectionReplyProps>;
  /** The data URL of an image blob; undefined while none can be read. */
  getBlob(blobId: string): Promise<string | undefined>;
  /** The remembered engine and the question asking for one; null retries with no engine. */
  retryEngine: { choice(): RetryEngine | null; ask(kind: "image" | "chat"): Promise<RetryEngine | null> } | null;
  handoffStatusText(handoff: unknown): string;
  asksForInteractiveAnswer(text: string): boolean;
  /** The last finished voice call on show, when one is. */
  lastVoiceCall(vuri: VuriController): LastVoiceCall | null;
  dismissVoiceCall(): void;
  composer: ComposerSlots;
}

