// Dictation fills the composer's draft from speech: one native speech session per dictation inside the
// desktop shell, listening utterance after utterance; the browser's own recognition elsewhere.
import { useCallback, useEffect, useRef, useState } from "react";
import { isDesktopShell } from "@/bridge/host";
import { hostSpeech, type SpeechBridge, type SpeechEvent } from "./speech";

export type DictationState = "idle" | "starting" | "listening";

export const NOT_AVAILABLE_TEXT = "Dictation isn't available here.";
export const MICROPHONE_REFUSED_TEXT = "Allow microphone access to dictate.";
export const BROWSER_STOPPED_PREFIX = "Dictation stopped: ";

/** The part of the browser's recognition API dictation uses. */
export interface BrowserRecognition {
  lang: string;
  continuous: boolean;
  interimResults: boolean;
  onresult: ((event: BrowserRecognitionEvent) => void) | null;
  onerror: ((event: { error: string }) => void) | null;
  onend: (() => void) | null;
  start(): void;
  stop(): void;
}
export interface BrowserRecognitionEvent {
  resultIndex: number;
  results: ArrayLike<{ isFinal: boolean; 0: { transcript: string } }>;
}
export type BrowserRecognitionConstructor = new () => BrowserRecognition;

/** The browser's recognition constructor, standard or prefixed, if it has one. */
export function getSpeechRecognition(): BrowserRecognitionConstructor | undefined {
  if (typeof window === "undefined") return undefined;
  const holder = window as unknown as {
    SpeechRecognition?: BrowserRecognitionConstructor;
    webkitSpeechRecognition?: BrowserRecognitionConstructor;
  };
  return holder.SpeechRecognition ?? holder.webkitSpeechRecognition;
}

export function isDictationAvailable(): boolean {
  return isDesktopShell() || getSpeechRecognition() !== undefined;
}

/** `a` without its trailing blanks and `b` trimmed, empty parts dropped, joined by one space. */
export function joinDictation(a: string, b: string): string {
  return [a.trimEnd(), b.trim()].filter((part) => part !== "").join(" ");
}

/** Where dictation runs; the defaults are the real shell, host and browser. */
export interface DictationEnvironment {
  desktop: () => boolean;
  speech: SpeechBridge;
  recognition: () => BrowserRecognitionConstructor | undefined;
  language: () => string;
  newSessionId: () => string;
}

export const defaultDictationEnvironment: DictationEnvironment = {
  desktop: isDesktopShell,
  speech: hostSpeech,
  recognition: getSpeechRecognition,
  language: () => (typeof navigator === "undefined" ? "" : navigator.language),
  newSessionId: () => crypto.randomUUID(),
};

export interface DictationSinks {
  text: (draft: string) => void;
  error: (message: string) => void;
  state: (state: DictationState) => void;
  level: (level: number) => void;
}

export interface DictationRun {
  start(baseText: string): void;
  stop(): void;
  /** The owner has gone: ends the session without giving back any text. */
  dispose(): void;
}

function errorMessage(reason: unknown): string {
  if (typeof reason === "string") return reason;
  if (reason instanceof Error) return reason.message;
  return String(reason);
}

/** The dictation itself, without React: the hook below holds one per component. */
export function createDictation(env: DictationEnvironment, sinks: DictationSinks): DictationRun {
  let committed = "";
  let interim = "";
  let stopRunning: (() => void) | null = null;

  const finish = () => {
    if (interim !== "") committed = joinDictation(committed, interim);
    interim = "";
    sinks.text(committed);
    stopRunning = null;
    sinks.state("idle");
    sinks.level(0);
  };
  const fail = (message: string) => {
    stopRunning?.();
    finish();
    sinks.error(message);
  };
  const partial = (text: string) => {
    interim = text;
    sinks.text(joinDictation(committed, text));
  };
  const commit = (text: string) => {
    committed = joinDictation(committed, text);
    interim = "";
    sinks.text(committed);
  };

  const startNative = () => {
    const session = env.newSessionId();
    let alive = true;
    const control = (action: "listen" | "stop") => {
      env.speech.control(session, action, "").catch(() => {});
    };
    const onEvent = (event: SpeechEvent) => {
      if (!alive) return;
      switch (event.kind) {
        case "listening":
          sinks.state("listening");
          break;
        case "level":
          sinks.level(event.level);
          break;
        case "partial":
          partial(event.text);
          break;
        case "transcript":
          commit(event.text);
          // The speech class idles after each transcript: ask at once for the next utterance.
          control("listen");
          break;
        case "error":
          fail(event.text);
          break;
      }
    };
    stopRunning = () => {
      alive = false;
      control("stop");
    };
    env.speech.start(session, "", onEvent).catch((reason: unknown) => {
      if (alive) fail(errorMessage(reason));
    });
  };

  const startBrowser = () => {
    const Recognition = env.recognition();
    if (!Recognition) {
      fail(NOT_AVAILABLE_TEXT);
      return;
    }
    const recognition = new Recognition();
    recognition.lang = env.language() || "en-US";
    recognition.continuous = true;
    recognition.interimResults = true;
    let alive = true;
    recognition.onresult = (event) => {
      if (!alive) return;
      sinks.state("listening");
      let pending = "";
      for (let i = event.resultIndex; i < event.results.length; i++) {
        const result = event.results[i];
        if (result.isFinal) commit(result[0].transcript);
        else pending += result[0].transcript;
      }
      if (pending !== "") partial(pending);
    };
    recognition.onerror = (event) => {
      if (!alive || event.error === "aborted" || event.error === "no-speech") return;
      fail(event.error === "not-allowed" ? MICROPHONE_REFUSED_TEXT : BROWSER_STOPPED_PREFIX + event.error);
    };
    recognition.onend = () => {
      if (!alive) return;
      alive = false;
      finish();
    };
    stopRunning = () => {
      alive = false;
      recognition.stop();
    };
    try {
      recognition.start();
      sinks.state("listening");
    } catch (reason) {
      fail(errorMessage(reason));
    }
  };

  return {
    start(baseText) {
      if (stopRunning) return;
      committed = baseText;
      interim = "";
      sinks.state("starting");
      if (env.desktop()) startNative();
      else startBrowser();
    },
    stop() {
      if (!stopRunning) return;
      stopRunning();
      finish();
    },
    dispose() {
      const running = stopRunning;
      stopRunning = null;
      running?.();
    },
  };
}

export interface Dictation {
  state: DictationState;
  level: number;
  start: (baseText: string) => void;
  stop: () => void;
  active: boolean;
}

/**
 * Dictation into a draft. `onText` receives the whole new draft each time, `onError` a sentence for the
 * user; the newest callbacks given are the ones called.
 */
export function useDictation(
  onText: (draft: string) => void,
  onError: (message: string) => void,
  env: DictationEnvironment = defaultDictationEnvironment,
): Dictation {
  const [state, setState] = useState<DictationState>("idle");
  const [level, setLevel] = useState(0);
  const sinks = useRef({ onText, onError });
  sinks.current = { onText, onError };
  const run = useRef<DictationRun | null>(null);
  if (run.current === null) {
    run.current = createDictation(env, {
      text: (draft) => sinks.current.onText(draft),
      error: (message) => sinks.current.onError(message),
      state: setState,
      level: setLevel,
    });
  }
  useEffect(() => {
    const current = run.current;
    return () => current?.dispose();
  }, []);
  const start = useCallback((baseText: string) => run.current?.start(baseText), []);
  const stop = useCallback(() => run.current?.stop(), []);
  return { state, level, start, stop, active: state !== "idle" };
}
