// The screen of a running call: the aura, what the call is doing, the live caption, the voice's level,
// mute and end, any approval the reply waits for, the voice for the next call and the call clock.

import { MicIcon, MicOffIcon, PhoneOffIcon } from "lucide-react";
import { useEffect } from "react";
import type { AgentEvent } from "@/records/agent-types";
import type { ApprovalRequest } from "@/engine/tools/approvals";
import { ApprovalCard } from "@/ui/cards/approval-card";
import { Button } from "@/kit/button";
import { ShinyText } from "@/kit/shiny-text";
import { AudioWaveform } from "@/voice/audio-waveform";
import type { AuraState } from "@/voice/call-format";
import { callStatusText, captionTail, useCallClock, voiceAuraState } from "@/voice/call-format";
import { useVoiceCall } from "@/voice/use-voice-call";
import { VoiceAura } from "@/voice/voice-aura";
import { VoicePicker } from "@/voice/voice-picker";
import type { VoiceCallState, VoiceSessionHost, VoiceTurn } from "@/voice/voice-session";
import { onThisComputer } from "@/kit/platform-words";

/** What the call screen needs of the controller. */
export interface VoiceCallController {
  prepareVoice(): Promise<void>;
  replyToVoice(turns: VoiceTurn[], signal: AbortSignal): AsyncIterable<AgentEvent>;
  endVoice(turns: VoiceTurn[], durationMs: number): void | Promise<void>;
  pendingApproval: ApprovalRequest | null;
  answerApproval(choice: string): void;
}

export interface VoiceCallViewProps {
  vuri: VoiceCallController;
  /** What the session runs on; the desktop shell's speech unless a test hands in its own. */
  sessionHost?: Partial<VoiceSessionHost>;
}

const CALL_COLOR = "#3E7A5B";
const REACT_IN: readonly AuraState[] = ["listening", "speaking"];
const MUTABLE: readonly VoiceCallState[] = ["listening", "user-speaking", "thinking", "assistant-speaking"];

export function VoiceCallView({ vuri, sessionHost }: VoiceCallViewProps) {
  const { session, snapshot } = useVoiceCall(
    { prepare: () => vuri.prepareVoice(), reply: (turns, signal) => vuri.replyToVoice(turns, signal), onEnded: (turns, ms) => vuri.endVoice(turns, ms) },
    sessionHost,
  );
  const { state, muted, activity, error, caption, level, voices } = snapshot;
  const clock = useCallClock(snapshot.startedAt);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape" && !event.defaultPrevented) void session.hangup();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [session]);

  const status = callStatusText(state, muted, activity);
  const hearing = (state === "listening" || state === "user-speaking") && !muted;
  const failed = state === "error";

  return (
    <div data-slot="voice-call" data-voice-state={state} className="flex h-full min-h-0 flex-col items-center gap-4 overflow-y-auto px-4 py-6">
      <div className="flex max-h-[45vh] min-h-0 w-full flex-1 items-center justify-center">
        <VoiceAura size="xl" state={voiceAuraState(state)} volume={level} reactInStates={REACT_IN} color={CALL_COLOR} className="max-h-[45vh]" />
      </div>
      <p data-slot="voice-call-status" aria-live="polite" className="text-base font-medium">
        {state === "thinking" || activity ? <ShinyText>{status}</ShinyText> : status}
      </p>
      {failed ? (
        <p data-slot="voice-call-error" role="alert" className="max-w-xl text-center text-sm text-destructive">
          {error}
        </p>
      ) : (
        <p
          data-slot="voice-call-caption"
          className={`line-clamp-3 min-h-[1.25rem] max-w-xl text-center text-sm select-text ${caption === "" ? "text-transparent" : "text-muted-foreground"}`}
        >
          {captionTail(caption)}
        </p>
      )}
      <div className="w-full max-w-xs text-primary">
        <AudioWaveform level={level} active={hearing} processing={state === "thinking"} mode="static" height={40} barWidth={3} barGap={2} />
      </div>
      <div className="flex items-center gap-3">
        <Button
          type="button"
          variant="outline"
          size="icon-lg"
          className="rounded-full"
          aria-label={muted ? "Unmute" : "Mute"}
          aria-pressed={muted}
          disabled={!MUTABLE.includes(state)}
          onClick={() => session.toggleMute()}
        >
          {muted ? <MicOffIcon /> : <MicIcon />}
        </Button>
        <Button type="button" variant="destructive" className="rounded-full px-5" onClick={() => void session.hangup()}>
          <PhoneOffIcon />
          {failed ? "Close" : "End"}
        </Button>
      </div>
      {vuri.pendingApproval ? (
        <div className="w-full max-w-xl">
          <ApprovalCard card={vuri.pendingApproval} onAnswer={vuri.answerApproval} />
        </div>
      ) : null}
      {voices.length > 0 ? <VoicePicker voices={voices} /> : null}
      <p data-slot="voice-call-footer" className="mt-auto text-xs text-muted-foreground">
        {onThisComputer("On this device · Apple speech")}
        {clock === null ? "" : ` · ${clock}`} · Esc to end
      </p>
    </div>
  );
}
