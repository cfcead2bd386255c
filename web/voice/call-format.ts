// What the call screen says and shows about a call: its status line, the aura's state, the running clock,
// the length of a finished call and the tail of a long caption.

import { useEffect, useState } from "react";

import type { VoiceCallState } from "./voice-session";

export type AuraState =
  | "idle"
  | "failed"
  | "disconnected"
  | "listening"
  | "pre-connect-buffering"
  | "thinking"
  | "connecting"
  | "initializing"
  | "speaking";

const AURA_STATE: Record<VoiceCallState, AuraState> = {
  idle: "connecting",
  connecting: "connecting",
  listening: "listening",
  "user-speaking": "listening",
  thinking: "thinking",
  "assistant-speaking": "speaking",
  ended: "disconnected",
  error: "failed",
};

export const voiceAuraState = (state: VoiceCallState): AuraState => AURA_STATE[state];

const STATUS_TEXT: Record<VoiceCallState, string> = {
  idle: "Connecting…",
  connecting: "Connecting…",
  listening: "Listening",
  "user-speaking": "Listening…",
  thinking: "Thinking…",
  "assistant-speaking": "Speaking",
  ended: "Call ended",
  error: "Couldn't start the call",
};

export function callStatusText(state: VoiceCallState, muted: boolean, activity: string | null): string {
  if (activity) return activity;
  if (muted && (state === "listening" || state === "user-speaking")) return "Muted";
  return STATUS_TEXT[state];
}

/** A finished call's length: "1h 2m", "1m 5s", "1m" or "42s". */
export function formatCallDuration(ms: number): string {
  const seconds = Math.max(0, Math.round(ms / 1000));
  if (seconds >= 3600) return `${Math.floor(seconds / 3600)}h ${Math.floor((seconds % 3600) / 60)}m`;
  if (seconds >= 60) {
    const rest = seconds % 60;
    return rest === 0 ? `${Math.floor(seconds / 60)}m` : `${Math.floor(seconds / 60)}m ${rest}s`;
  }
  return `${seconds}s`;
}

/** Elapsed whole seconds as the running clock shows them: "0:59", "1:05", "12:00". */
export function formatCallClock(elapsedMs: number): string {
  const seconds = Math.max(0, Math.floor(elapsedMs / 1000));
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, "0")}`;
}

/** The call clock, refreshed every second; null until the call's microphone first runs. */
export function useCallClock(startedAt: number | null, now: () => number = Date.now): string | null {
  const [, setTick] = useState(0);
  useEffect(() => {
    if (startedAt === null) return;
    const timer = setInterval(() => setTick((n) => n + 1), 1000);
    return () => clearInterval(timer);
  }, [startedAt]);
  return startedAt === null ? null : formatCallClock(now() - startedAt);
}

export const CAPTION_MAX = 240;

/** The caption as shown: a long one keeps its last characters after "…", never half of a surrogate pair. */
export function captionTail(caption: string, max: number = CAPTION_MAX): string {
  if (caption.length <= max) return caption;
  let start = caption.length - max;
  const first = caption.charCodeAt(start);
  if (first >= 0xdc00 && first <= 0xdfff) start += 1;
  return `…${caption.slice(start)}`;
}
