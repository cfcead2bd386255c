// The small bar above the composer after a call: how long it lasted, a quick rating when the call got a
// reply, and a way to close it. It goes by itself after a short while.

import { AudioLinesIcon, ThumbsDownIcon, ThumbsUpIcon, XIcon } from "lucide-react";
import { useEffect, useRef } from "react";
import { Button } from "@/kit/button";
import { formatCallDuration } from "./call-format";

export const ENDED_BAR_MS = 12_000;

export interface VoiceCallEndedBarProps {
  durationMs: number;
  /** Given only when the call produced an assistant reply. */
  onRate?: (rating: "good" | "bad") => void;
  onDismiss(): void;
}

export function VoiceCallEndedBar({ durationMs, onRate, onDismiss }: VoiceCallEndedBarProps) {
  const dismiss = useRef(onDismiss);
  dismiss.current = onDismiss;
  useEffect(() => {
    const timer = setTimeout(() => dismiss.current(), ENDED_BAR_MS);
    return () => clearTimeout(timer);
  }, [durationMs]);

  const rate = (rating: "good" | "bad") => {
    onRate?.(rating);
    onDismiss();
  };

  return (
    <div data-slot="voice-call-ended-bar" className="flex items-center gap-2 rounded-full border bg-card py-1.5 pr-1.5 pl-3 text-sm">
      <AudioLinesIcon aria-hidden className="size-4 text-muted-foreground" />
      <span aria-live="polite" className="mr-auto">
        Voice chat ended <span className="text-muted-foreground">{formatCallDuration(durationMs)}</span>
      </span>
      {onRate ? (
        <>
          <Button type="button" variant="ghost" size="icon-sm" aria-label="Rate voice chat good" onClick={() => rate("good")}>
            <ThumbsUpIcon />
          </Button>
          <Button type="button" variant="ghost" size="icon-sm" aria-label="Rate voice chat bad" onClick={() => rate("bad")}>
            <ThumbsDownIcon />
          </Button>
        </>
      ) : null}
      <Button type="button" variant="ghost" size="icon-sm" aria-label="Dismiss" onClick={onDismiss}>
        <XIcon />
      </Button>
    </div>
  );
}
