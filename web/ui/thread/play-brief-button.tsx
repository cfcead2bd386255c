// "Play brief" under a daily brief: reads it aloud, then pauses and resumes.

import { PauseIcon, PlayIcon } from "lucide-react";
import type { Message } from "@/records/controller-types";
import { Button } from "@/kit/button";
import { isReadAloudAvailable, toggleReadAloud, useReadAloudState } from "@/voice/read-aloud";

const TEXTS = {
  idle: { text: "Play brief", label: "Play the brief" },
  playing: { text: "Pause", label: "Pause the brief" },
  paused: { text: "Resume", label: "Resume the brief" },
} as const;

function PlayBrief({ message }: { message: Message }) {
  const state = useReadAloudState(message.id);
  const { text, label } = TEXTS[state];
  return (
    <Button type="button" variant="outline" size="sm" className="rounded-full" aria-label={label} onClick={() => toggleReadAloud(message.id, message.text)}>
      {state === "playing" ? <PauseIcon aria-hidden /> : <PlayIcon aria-hidden />}
      {text}
    </Button>
  );
}

export function PlayBriefButton({ message }: { message: Message }) {
  return isReadAloudAvailable() ? <PlayBrief message={message} /> : null;
}
