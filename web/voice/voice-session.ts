// One voice call: the native speech session listens until the user stops, the utterance becomes a user
// turn, the reply streams in, and each finished sentence is spoken while the rest still streams.
//
// A framework-free store like the controller's (subscribe/getSnapshot), with everything it touches outside
// itself (host speech, timers, clock, ids) injected so it runs in Node. The speech class stays idle from a
// transcript until the page says "listen", and that "listen" waits a moment after the last spoken
// sentence, so the call never hears its own voice as the user.

import { isDesktopShell } from "@/bridge/host";
import type { AgentEvent } from "@/records/agent-types";
import { toolActivityLabel } from "@/engine/tools/activity-labels";
import { onThisComputer } from "@/kit/platform-words";
import { getPreferredVoice } from "./read-aloud";
import { hostSpeech, parseVoices, type SpeechAction, type SpeechBridge, type SpeechEvent, type SpeechVoice } from "./speech";
import { splitSpeakableSentences, toSpeakableText } from "./speakable";

export type VoiceCallState =
  | "idle"
  | "connecting"
  | "listening"
  | "user-speaking"
  | "thinking"
  | "assistant-speaking"
  | "ended"
  | "error";

/** One spoken turn of a call; `at` is the clock's milliseconds when it was taken. */
export interface VoiceTurn {
  role: "user" | "assistant";
  text: string;
  at: number;
}

/** The finished call the thread view still shows: its chat, how long it ran and its last reply's message. */
export interface LastVoiceCall {
  threadId: string;
  durationMs: number;
  messageId: string | null;
}

export interface VoiceSnapshot {
  state: VoiceCallState;
  muted: boolean;
  caption: string;
  activity: string | null;
  error: string | null;
  level: number;
  startedAt: number | null;
  voices: SpeechVoice[];
}

export interface VoiceSessionOptions {
  /** Resolves once the local model is ready; rejects with the sentence to show otherwise. */
  prepare(): Promise<void>;
  /** The reply to the call's turns so far, stopping when the signal aborts. */
  reply(turns: VoiceTurn[], signal: AbortSignal): AsyncIterable<AgentEvent>;
  /** Stores the call; `hangup` resolves after it. */
  onEnded(turns: VoiceTurn[], durationMs: number): void | Promise<void>;
}

/** What a session runs on; the defaults are the desktop shell's speech, the page's clock and storage. */
export interface VoiceSessionHost {
  desktop(): boolean;
  speech: SpeechBridge;
  /** The stored voice for calls, or "" for the automatic choice. */
  preferredVoice(): string;
  now(): number;
  setTimeout(run: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
  newSessionId(): string;
}

export const OUTSIDE_SHELL_TEXT = "Open the macOS app to use Apple speech.";
export const NO_REPLY_TEXT = "The local model gave no reply.";
/** Between the last spoken sentence and listening again, so its tail is not heard as the user. */
export const ECHO_DELAY_MS = 400;

export const defaultVoiceSessionHost: VoiceSessionHost = {
  desktop: isDesktopShell,
  speech: hostSpeech,
  preferredVoice: getPreferredVoice,
  now: Date.now,
  setTimeout: (run, ms) => setTimeout(run, ms),
  clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
  newSessionId: () => crypto.randomUUID(),
};

const INITIAL: VoiceSnapshot = {
  state: "idle",
  muted: false,
  caption: "",
  activity: null,
  error: null,
  level: 0,
  startedAt: null,
  voices: [],
};

// Kept here: the controller's store types import this module, so its error helper would close a cycle.
function messageOf(reason: unknown): string {
  if (reason instanceof Error) return reason.message;
  return typeof reason === "string" ? reason : String(reason);
}

export class VoiceSession {
  private snapshot: VoiceSnapshot = INITIAL;
  private readonly listeners = new Set<() => void>();
  private readonly host: VoiceSessionHost;
  private readonly lifetime = new AbortController();
  private readonly session: string;
  private startAnswer: Promise<void> | null = null;
  private readonly turns: VoiceTurn[] = [];
  private replyText = "";
  private readonly speechQueue: string[] = [];
  private replying = false;
  private speaking = false;
  private echoTimer: unknown = null;
  private controls: Promise<void> = Promise.resolve();
  private ending: Promise<void> | null = null;
  private stopping: Promise<void> | null = null;

  constructor(
    private readonly options: VoiceSessionOptions,
    host: Partial<VoiceSessionHost> = {},
  ) {
    this.host = { ...defaultVoiceSessionHost, ...host };
    this.session = this.host.newSessionId();
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  getSnapshot = (): VoiceSnapshot => this.snapshot;

  /** Connects and listens. A session starts once; later calls do nothing. */
  async start(): Promise<void> {
    if (this.snapshot.state !== "idle") return;
    this.set({ state: "connecting" });
    if (!this.host.desktop()) {
      this.fail(onThisComputer(OUTSIDE_SHELL_TEXT));
      return;
    }
    try {
      await this.options.prepare();
    } catch (reason) {
      this.fail(messageOf(reason));
      return;
    }
    if (this.ended) return;
    this.startAnswer = this.host.speech.start(this.session, this.host.preferredVoice(), (event) => this.onEvent(event));
    try {
      await this.startAnswer;
    } catch (reason) {
      this.fail(messageOf(reason));
    }
  }

  toggleMute(): void {
    const muted = !this.snapshot.muted;
    const userWasSpeaking = this.snapshot.state === "user-speaking";
    this.set(userWasSpeaking ? { muted, level: 0, state: "listening", caption: "" } : { muted, level: 0 });
    this.control(muted ? "mute" : "unmute");
    if (!muted && this.snapshot.state === "listening" && this.echoTimer === null) this.control("listen");
  }

  /** Ends the call (a failed one too) and resolves once `onEnded` has stored it. */
  hangup(): Promise<void> {
    if (this.ending) return this.ending;
    if (this.snapshot.state === "ended") return Promise.resolve();
    this.saveReply();
    this.lifetime.abort();
    this.set({ state: "ended", level: 0 });
    const { startedAt } = this.snapshot;
    const durationMs = startedAt === null ? 0 : this.host.now() - startedAt;
    this.ending = (async () => {
      await this.stopNative();
      await this.options.onEnded([...this.turns], durationMs);
    })();
    return this.ending;
  }

  private get ended(): boolean {
    return this.lifetime.signal.aborted;
  }

  private set(patch: Partial<VoiceSnapshot>): void {
    this.snapshot = { ...this.snapshot, ...patch };
    for (const listener of [...this.listeners]) listener();
  }

  private hearing(): boolean {
    const { muted, state } = this.snapshot;
    return !muted && (state === "listening" || state === "user-speaking");
  }

  private onEvent(event: SpeechEvent): void {
    if (this.ended) return;
    switch (event.kind) {
      case "voices":
        this.set({ voices: parseVoices(event.text) });
        break;
      case "listening":
        if (this.snapshot.muted || this.replying || this.speaking) break;
        this.set({ state: "listening", startedAt: this.snapshot.startedAt ?? this.host.now() });
        break;
      case "level":
        if (this.hearing()) this.set({ level: event.level });
        break;
      case "partial":
        if (this.hearing()) this.set({ state: "user-speaking", caption: event.text });
        break;
      case "transcript":
        if (this.hearing()) void this.respond(event.text);
        break;
      case "spoken":
        this.speaking = false;
        this.playNext();
        break;
      case "error":
        this.fail(event.text);
        break;
      default:
        break;
    }
  }

  private async respond(text: string): Promise<void> {
    this.replying = true;
    this.turns.push({ role: "user", text, at: this.host.now() });
    this.set({ state: "thinking", caption: "", level: 0 });
    let pending = "";
    try {
      for await (const event of this.options.reply([...this.turns], this.lifetime.signal)) {
        if (this.ended) return;
        if (event.type === "text-delta") {
          this.replyText += event.delta;
          pending += event.delta;
          this.set({ caption: this.replyText, activity: null });
          const split = splitSpeakableSentences(pending);
          pending = split.rest;
          this.queue(split.sentences);
        } else if (event.type === "tool-call") {
          this.set({ activity: `${onThisComputer(toolActivityLabel(event.toolName, event.input).running)}…` });
        } else if (event.type === "tool-result") {
          this.set({ activity: null });
        }
      }
      if (this.ended) return;
      if (this.replyText.trim() === "") {
        this.fail(NO_REPLY_TEXT);
        return;
      }
      this.saveReply();
      this.replying = false;
      this.queue(splitSpeakableSentences(pending, true).sentences);
    } catch (reason) {
      this.fail(messageOf(reason));
    }
  }

  private saveReply(): void {
    const text = this.replyText.trim();
    if (text !== "") this.turns.push({ role: "assistant", text, at: this.host.now() });
    this.replyText = "";
  }

  private queue(sentences: readonly string[]): void {
    for (const sentence of sentences) {
      const speakable = toSpeakableText(sentence);
      if (speakable !== "") this.speechQueue.push(speakable);
    }
    this.playNext();
  }

  private playNext(): void {
    if (this.speaking) return;
    const next = this.speechQueue.shift();
    if (next !== undefined) {
      this.speaking = true;
      this.set({ state: "assistant-speaking" });
      this.control("speak", next);
    } else if (this.replying) {
      this.set({ state: "thinking" });
    } else {
      this.set({ state: "listening", activity: null });
      this.clearEchoTimer();
      this.echoTimer = this.host.setTimeout(() => {
        this.echoTimer = null;
        if (!this.snapshot.muted) this.control("listen");
      }, ECHO_DELAY_MS);
    }
  }

  /** Queues one action behind the earlier ones; it is dropped if the call has ended by its turn. */
  private control(action: SpeechAction, text = ""): void {
    this.controls = this.controls.then(async () => {
      if (this.ended) return;
      try {
        await this.host.speech.control(this.session, action, text);
      } catch (reason) {
        this.fail(messageOf(reason));
      }
    });
  }

  private clearEchoTimer(): void {
    if (this.echoTimer === null) return;
    this.host.clearTimeout(this.echoTimer);
    this.echoTimer = null;
  }

  private fail(message: string): void {
    if (this.ended) return;
    this.saveReply();
    this.lifetime.abort();
    this.set({ state: "error", error: message, activity: null, level: 0 });
    void this.stopNative();
  }

  /**
   * The final "stop" always reaches the host after the start's answer and every queued control. A failed
   * call that is then hung up stops once.
   */
  private stopNative(): Promise<void> {
    this.clearEchoTimer();
    this.stopping ??= (async () => {
      if (this.startAnswer === null) return;
      await this.startAnswer.catch(() => {});
      await this.controls;
      await this.host.speech.control(this.session, "stop", "").catch(() => {});
    })();
    return this.stopping;
  }
}
