// The question after a few replies: how is this chat going? Once answered or dismissed it never returns
// for that chat.

import { XIcon } from "lucide-react";
import { Button } from "@/kit/button";
import { shouldAskChatRating } from "./message-actions";
import type { ChatRatingStripProps } from "./thread-slot-types";

const CHOICES = [
  ["bad", "Bad"],
  ["fine", "Fine"],
  ["good", "Good"],
] as const;

export function ChatRatingStrip({ thread, streaming, onRate, onDismiss }: ChatRatingStripProps) {
  if (!shouldAskChatRating({ messages: thread.messages, sessionFeedback: thread.sessionFeedback, streaming })) return null;
  return (
    <div data-slot="chat-rating-strip" role="group" aria-label="How is this chat going?" className="flex items-center gap-2 rounded-xl border bg-card px-3 py-2 text-sm">
      <span className="mr-auto text-muted-foreground">How is this chat going?</span>
      {CHOICES.map(([rating, label]) => (
        <Button key={rating} type="button" variant="outline" size="sm" onClick={() => onRate(rating)}>
          {label}
        </Button>
      ))}
      <Button type="button" variant="ghost" size="icon-sm" aria-label="Dismiss" onClick={onDismiss}>
        <XIcon />
      </Button>
    </div>
  );
}
