// A test page: the call screen on a fake controller and a fake of the host's speech, both driven and read
// by the test through `window`; the call-ended bar on its own; and the thread view on a real controller
// with the voice slots, whose calls reply from a script. The address picks what shows: ?view=call (the
// default), ?view=bar&duration=MS&rated=1 or ?view=thread; &shell=0 leaves the session on the page's own
// host, which outside the desktop shell has no speech.

import { Activity, useEffect, useState, useSyncExternalStore } from "react";
import { flushSync } from "react-dom";
import type { AgentEvent } from "@/records/agent-types";
import type { ApprovalRequest } from "@/engine/tools/approvals";
import { controllerOf, VuriStore } from "@/engine/controller/controller";
import type { Thread } from "@/records/controller-types";
import { MemoryStore } from "@/records/storage";
import { actionSlots } from "@/ui/thread/action-slots";
import { threadSlots } from "@/ui/thread/thread-slots";
import { ThreadView } from "@/ui/thread/thread-view";
import { voiceCallSlots } from "@/ui/thread/voice-call-slots";
import type { SpeechEvent } from "@/voice/speech";
import { VoiceCallEndedBar } from "@/voice/voice-call-ended-bar";
import { VoiceCallView, type VoiceCallController } from "@/ui/thread/voice-call-view";
import type { VoiceSessionHost, VoiceTurn } from "@/voice/voice-session";
import "@/styles.css";
import { mountTestPage } from "./mount-page";

const params = new URLSearchParams(location.search);

/** What the page records for the test to read as `window.__recorded`. */
export interface Recorded {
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

async function* scriptedReply(): AsyncGenerator<AgentEvent> {
  for (const text of replyText) yield { type: "text-delta", delta: text };
}

function useFakeController(): VoiceCallController {
  const [pendingApproval, setPending] = useState<ApprovalRequest | null>(null);
  setApproval = setPending;
  return {
    prepareVoice: async () => {},
    replyToVoice: scriptedReply,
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

const CHAT: Thread = {
  id: "t1",
  title: "Weather chat",
  updatedAt: 1,
  messages: [
    { id: "q1", role: "user", text: "Hello", createdAt: 1 },
    { id: "a1", role: "assistant", text: "Hi there.", createdAt: 2, label: "on-device" },
  ],
};

function threadStore(): VuriStore {
  const store = new MemoryStore();
  store.setItem("vuri:threads", JSON.stringify([CHAT]));
  store.setItem("vuri:settings", JSON.stringify({ memoryEnabled: false }));
  const vuri = new VuriStore({ store, isDesktopShell: () => false });
  vuri.start();
  vuri.setActiveId(CHAT.id);
  return vuri;
}

// One component type for the page's life, so the call screen is not taken down by each render.
function ScriptedCallView({ vuri }: { vuri: VoiceCallController }) {
  return <VoiceCallView vuri={{ ...vuri, prepareVoice: async () => {}, replyToVoice: scriptedReply }} sessionHost={speechHost} />;
}

function ThreadPage() {
  const [store] = useState(threadStore);
  const view = useSyncExternalStore(store.subscribe, store.getView);
  const vuri = controllerOf(store, view);
  const [draft, setDraft] = useState("");
  Object.assign(window, { __startVoice: () => store.startVoice(), __state: () => store.getState() });
  // The real slots, with the call's model and speech replaced by scripts.
  const slots = threadSlots({
    ...actionSlots(vuri),
    ...voiceCallSlots(vuri),
    VoiceCallView: ScriptedCallView,
  });
  return (
    <main className="h-screen">
      <ThreadView
        vuri={vuri}
        connectors={{ ready: false }}
        onOpenApps={() => {}}
        onOpenArtifacts={() => {}}
        draft={draft}
        setDraft={setDraft}
        scheduleFromChat={async () => false}
        slots={slots}
      />
    </main>
  );
}

const VIEWS = { bar: BarPage, thread: ThreadPage, call: CallPage };
const View = VIEWS[(params.get("view") ?? "call") as keyof typeof VIEWS] ?? CallPage;
mountTestPage(<View />, { strict: true });
