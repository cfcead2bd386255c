// A test page: the call screen on a fake controller and a fake of the host's speech, both driven and read
// by the test through `window`, and the call-ended bar on its own. The address picks what shows:
// ?view=call (the default) or ?view=bar&duration=MS&rated=1; &shell=0 leaves the session on the page's own
// host, which outside the desktop shell has no speech.

import { Activity, useEffect, useState } from "react";
import { flushSync } from "react-dom";
import type { AgentEvent } from "@/engine/loops/types";
import type { ApprovalRequest } from "@/engine/tools/approvals";
import type { SpeechEvent } from "@/voice/speech";
import { VoiceCallEndedBar } from "@/voice/voice-call-ended-bar";
import { VoiceCallView, type VoiceCallController } from "@/voice/voice-call-view";
import type { VoiceSessionHost, VoiceTurn } from "@/voice/voice-session";
import "@/styles.css";
import { mountTestPage } from "./mount-page";

const params = new URLSearchParams(location.search);

interface Recorded {
  commands: { cmd: string; session: string; voice?: string; action?: string; text?: string }[];
  ended: { turns: VoiceTurn[]; durationMs: number }[];
  approvals: string[];
  rated: string[];
  dismissed: number;
  mounts: number;
}

const recorded: Recorded = { commands: [], ended: [], approvals: [], rated: [], dismissed: 0, mounts: 0 };
let emit: (event: SpeechEvent) => void = () => {};
let replyText: string[] = ["It is sunny. ", "Twenty degrees today."];
let setApproval: (card: ApprovalRequest | null) => void = () => {};
let remount: () => void = () => {};
let leave: () => void = () => {};

const speechHost: Partial<VoiceSessionHost> = {
  desktop: () => true,
  speech: {
    async start(session, voice, onEvent) {
      recorded.commands.push({ cmd: "speech_start", session, voice });
      emit = onEvent;
    },
    async control(session, action, text = "") {
      recorded.commands.push({ cmd: "speech_control", session, action, text });
    },
  },
};

Object.assign(window, {
  __recorded: recorded,
  __emit: (kind: string, text = "", level = 0) => emit({ kind, text, level }),
  __setReply: (chunks: string[]) => {
    replyText = chunks;
  },
  __setApproval: (card: ApprovalRequest | null) => setApproval(card),
  __remount: () => remount(),
  __leave: () => leave(),
});

function useFakeController(): VoiceCallController {
  const [pendingApproval, setPending] = useState<ApprovalRequest | null>(null);
  setApproval = setPending;
  return {
    prepareVoice: async () => {},
    async *replyToVoice(_turns: VoiceTurn[], _signal: AbortSignal): AsyncGenerator<AgentEvent> {
      for (const text of replyText) yield { type: "text-delta", delta: text };
    },
    endVoice: (turns, durationMs) => {
      recorded.ended.push({ turns, durationMs });
    },
    pendingApproval,
    answerApproval: (choice) => {
      recorded.approvals.push(choice);
      setPending(null);
    },
  };
}

function CallPage() {
  const vuri = useFakeController();
  const [mode, setMode] = useState<"visible" | "hidden">("visible");
  const [open, setOpen] = useState(true);
  // The user opens another chat: the screen really goes away.
  leave = () => setOpen(false);
  // Hidden and shown again in one go: the screen's effects are taken down and put back at once, as strict
  // mode does on mount, while the screen keeps its state.
  remount = () => {
    flushSync(() => setMode("hidden"));
    flushSync(() => setMode("visible"));
  };
  useEffect(() => {
    recorded.mounts += 1;
  }, []);
  return (
    <main className="h-screen">
      {open ? (
        <Activity mode={mode}>
          <VoiceCallView vuri={vuri} {...(params.get("shell") === "0" ? {} : { sessionHost: speechHost })} />
        </Activity>
      ) : null}
    </main>
  );
}

function BarPage() {
  const [shown, setShown] = useState(true);
  return (
    <main className="mx-auto flex h-screen max-w-3xl flex-col justify-end p-4">
      {shown ? (
        <VoiceCallEndedBar
          durationMs={Number(params.get("duration") ?? "65000")}
          {...(params.get("rated") === "1" ? { onRate: (rating: "good" | "bad") => recorded.rated.push(rating) } : {})}
          onDismiss={() => {
            recorded.dismissed += 1;
            setShown(false);
          }}
        />
      ) : null}
    </main>
  );
}

mountTestPage(params.get("view") === "bar" ? <BarPage /> : <CallPage />, { strict: true });
