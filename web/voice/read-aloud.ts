// Replies read aloud with the web view's own speech synthesis: one player for the page that speaks one
// message at a time, chunk by chunk, and the two stored preferences (automatic reading and the voice).
//
// Facts of the web views we run in: a voice's voiceURI may be empty, so a voice is known by its URI or
// else its name; the page language may be "C" (the C locale), which counts as English; a cancelled
// utterance ends with "end" rather than an error, so the generation counter is what stops a chain; and
// without a sound server an utterance "ends" at once, which simply finishes the reading.

import { useSyncExternalStore } from "react";
import { pageStorage } from "@/records/storage";

export const READ_ALOUD_KEY = "vuri:read-aloud";
export const PREFERRED_VOICE_KEY = "vuri:mac-apple-voice";
export const SPEECH_CHUNK_LIMIT = 600;

export type ReadAloudState = "idle" | "playing" | "paused";

export interface VoiceLike {
  name: string;
  lang: string;
  voiceURI: string;
  localService: boolean;
}

export interface UtteranceLike {
  voice: VoiceLike | null;
  lang: string;
  onend: ((event: unknown) => void) | null;
  onerror: ((event: { error?: string }) => void) | null;
}

export interface SynthLike {
  speak(utterance: UtteranceLike): void;
  cancel(): void;
  pause(): void;
  resume(): void;
  getVoices(): VoiceLike[];
  addEventListener?(type: "voiceschanged", listener: () => void): void;
  removeEventListener?(type: "voiceschanged", listener: () => void): void;
}

export interface ReadAloudEnv {
  synth: SynthLike | null;
  makeUtterance(text: string): UtteranceLike;
  storage: Pick<Storage, "getItem" | "setItem" | "removeItem"> | null;
  language(): string;
}

// ---- text ---------------------------------------------------------------------------------------------

/** Removes fenced code blocks, keeping one blank in place of each; an unclosed fence runs to the end. */
function withoutFences(text: string): string {
  let out = "";
  let at = 0;
  for (;;) {
    const open = text.indexOf("```", at);
    if (open === -1) return out + text.slice(at);
    const close = text.indexOf("```", open + 3);
    if (close === -1) return `${out}${text.slice(at, open)} `;
    out += `${text.slice(at, open)} `;
    at = close + 3;
  }
}

// Each part of these patterns stops at the next bracket, parenthesis or line break, so every scan is
// bounded by the distance to the next such character and long runs of "[" stay linear.
const LINK = /!?\[([^[\]\n]*)\]\([^()\n]*\)/g;
const BARE_ADDRESS = /https?:\/\/\S+/g;
const BULLET = /^[ \t]*[-*+][ \t]+/gm;
const NUMBERED = /^[ \t]*\d+\.[ \t]+/gm;
const MARKUP = /[*_`#>|~]/g;

export function stripMarkdownForSpeech(text: string): string {
  return withoutFences(text)
    .replace(LINK, "$1")
    .replace(BARE_ADDRESS, "")
    .replace(BULLET, "")
    .replace(NUMBERED, "")
    .replace(MARKUP, "")
    .replace(/\n{2,}/g, "\n")
    .trim();
}

// A run of text and the sentence marks (with the blanks after them) that close it, when it has any; or a
// lone line break. A last line, a list item or a heading without a full stop is still a piece of its own.
const PIECE = /[^.!?\n]+(?:[.!?\n]+\s*)?|\n/g;

export function chunkForSpeech(text: string, limit = SPEECH_CHUNK_LIMIT): string[] {
  const pieces = text.match(PIECE) ?? [text];
  const chunks: string[] = [];
  let chunk = "";
  for (const piece of pieces) {
    if (chunk !== "" && chunk.length + piece.length > limit) {
      chunks.push(chunk.trim());
      chunk = "";
    }
    chunk += piece;
  }
  chunks.push(chunk.trim());
  return chunks.filter((c) => /\w/.test(c));
}

// ---- voices -------------------------------------------------------------------------------------------

const voiceKey = (voice: VoiceLike) => voice.voiceURI || voice.name;

/** The page language's primary tag; "en" when empty or the C locale's "C" (or "POSIX"). */
export function primaryLanguage(language: string): string {
  const primary = language.split(/[-_.]/)[0].toLowerCase();
  return primary === "" || primary === "c" || primary === "posix" ? "en" : primary;
}

// ---- the player ---------------------------------------------------------------------------------------

export function createReadAloud(env: ReadAloudEnv) {
  const { synth } = env;
  let messageId: string | null = null;
  let paused = false;
  let generation = 0;
  const stateListeners = new Set<() => void>();
  const autoListeners = new Set<() => void>();
  let voicesCache: { key: string; list: VoiceLike[] } = { key: "", list: [] };

  const notify = (listeners: Set<() => void>) => {
    for (const listener of [...listeners]) listener();
  };
  const setPlayer = (id: string | null, isPaused: boolean) => {
    messageId = id;
    paused = isPaused;
    notify(stateListeners);
  };

  const read = (key: string): string | null => {
    try {
      return env.storage?.getItem(key) ?? null;
    } catch {
      return null;
    }
  };
  /** Stores or removes a value; false when the storage refused. */
  const write = (key: string, value: string | null): boolean => {
    if (!env.storage) return false;
    try {
      if (value === null) env.storage.removeItem(key);
      else env.storage.setItem(key, value);
      return true;
    } catch {
      return false;
    }
  };

  const allVoices = (): VoiceLike[] => {
    try {
      return synth?.getVoices() ?? [];
    } catch {
      return [];
    }
  };

  const api = {
    isReadAloudAvailable: (): boolean => synth !== null,

    getPreferredVoice: (): string => read(PREFERRED_VOICE_KEY) ?? "",
    /** Stores the voice (the empty value means automatic); false when the storage refused it. */
    setPreferredVoice: (value: string): boolean => write(PREFERRED_VOICE_KEY, value === "" ? null : value),

    languageVoices: (): VoiceLike[] => {
      const primary = primaryLanguage(env.language());
      return allVoices()
        .filter((voice) => voice.lang.toLowerCase().startsWith(primary))
        .sort((a, b) => Number(b.localService) - Number(a.localService) || a.name.localeCompare(b.name));
    },

    /** The language's voices; the same list object while the voices stay the same. */
    currentVoices: (): VoiceLike[] => {
      const list = api.languageVoices();
      const key = list.map(voiceKey).join("\n");
      if (key !== voicesCache.key) voicesCache = { key, list };
      return voicesCache.list;
    },

    subscribeVoices: (listener: () => void): (() => void) => {
      synth?.addEventListener?.("voiceschanged", listener);
      return () => synth?.removeEventListener?.("voiceschanged", listener);
    },

    findPreferredVoice: (): VoiceLike | undefined => {
      const wanted = api.getPreferredVoice();
      if (wanted === "") return undefined;
      return allVoices().find((voice) => (voice.voiceURI !== "" && voice.voiceURI === wanted) || voice.name === wanted);
    },

    isAutoReadAloud: (): boolean => read(READ_ALOUD_KEY) === "1",
    /** Stores the switch (off also stops the reading); false when the storage refused it. */
    setAutoReadAloud: (on: boolean): boolean => {
      const stored = write(READ_ALOUD_KEY, on ? "1" : "0");
      if (!on) api.stopReadAloud();
      notify(autoListeners);
      return stored;
    },
    subscribeAuto: (listener: () => void): (() => void) => {
      autoListeners.add(listener);
      return () => autoListeners.delete(listener);
    },

    readAloud: (id: string, text: string): void => {
      if (!synth) return;
      api.stopReadAloud();
      const chunks = chunkForSpeech(stripMarkdownForSpeech(text));
      if (chunks.length === 0) return;
      generation += 1;
      const mine = generation;
      const voice = api.findPreferredVoice();
      setPlayer(id, false);
      const speak = (index: number) => {
        if (generation !== mine) return;
        if (index >= chunks.length) {
          setPlayer(null, false);
          return;
        }
        const utterance = env.makeUtterance(chunks[index]);
        if (voice) {
          utterance.voice = voice;
          utterance.lang = voice.lang;
        }
        utterance.onend = () => speak(index + 1);
        utterance.onerror = (event) => {
          if (generation !== mine || event.error === "interrupted" || event.error === "canceled") return;
          setPlayer(null, false);
        };
        synth.speak(utterance);
      };
      speak(0);
    },

    stopReadAloud: (): void => {
      generation += 1;
      try {
        synth?.cancel();
      } finally {
        if (messageId !== null) setPlayer(null, false);
      }
    },

    pauseReadAloud: (): void => {
      if (messageId === null || paused || !synth) return;
      synth.pause();
      setPlayer(messageId, true);
    },

    resumeReadAloud: (): void => {
      if (!paused || !synth) return;
      synth.resume();
      setPlayer(messageId, false);
    },

    toggleReadAloud: (id: string, text: string): void => {
      if (messageId !== id) api.readAloud(id, text);
      else if (paused) api.resumeReadAloud();
      else api.pauseReadAloud();
    },

    stateOf: (id: string): ReadAloudState => (messageId !== id ? "idle" : paused ? "paused" : "playing"),
    subscribeState: (listener: () => void): (() => void) => {
      stateListeners.add(listener);
      return () => stateListeners.delete(listener);
    },
  };
  return api;
}

export type ReadAloudPlayer = ReturnType<typeof createReadAloud>;

// ---- the page's player --------------------------------------------------------------------------------

function pageEnv(): ReadAloudEnv {
  const scope = globalThis as { speechSynthesis?: SynthLike; SpeechSynthesisUtterance?: new (text: string) => UtteranceLike };
  const synth = scope.speechSynthesis && scope.SpeechSynthesisUtterance ? scope.speechSynthesis : null;
  let storage: ReadAloudEnv["storage"] = null;
  try {
    storage = (pageStorage() as ReadAloudEnv["storage"] | undefined) ?? null;
  } catch {
    storage = null;
  }
  return {
    synth,
    makeUtterance: (text) => new scope.SpeechSynthesisUtterance!(text),
    storage,
    language: () => (typeof navigator === "undefined" ? "" : (navigator.language ?? "")),
  };
}

let pagePlayer: ReadAloudPlayer | null = null;
const player = (): ReadAloudPlayer => (pagePlayer ??= createReadAloud(pageEnv()));

export const isReadAloudAvailable = () => player().isReadAloudAvailable();
export const getPreferredVoice = () => player().getPreferredVoice();
export const setPreferredVoice = (value: string) => player().setPreferredVoice(value);
export const languageVoices = () => player().languageVoices();
export const findPreferredVoice = () => player().findPreferredVoice();
export const isAutoReadAloud = () => player().isAutoReadAloud();
export const setAutoReadAloud = (on: boolean) => player().setAutoReadAloud(on);
export const readAloud = (messageId: string, text: string) => player().readAloud(messageId, text);
export const toggleReadAloud = (messageId: string, text: string) => player().toggleReadAloud(messageId, text);
export const stopReadAloud = () => player().stopReadAloud();
export const pauseReadAloud = () => player().pauseReadAloud();
export const resumeReadAloud = () => player().resumeReadAloud();

export function useReadAloudState(messageId: string): ReadAloudState {
  const p = player();
  return useSyncExternalStore(p.subscribeState, () => p.stateOf(messageId));
}

export function useAutoReadAloud(): boolean {
  const p = player();
  return useSyncExternalStore(p.subscribeAuto, p.isAutoReadAloud);
}

export function useSpeechVoices(): VoiceLike[] {
  const p = player();
  return useSyncExternalStore(p.subscribeVoices, p.currentVoices);
}
