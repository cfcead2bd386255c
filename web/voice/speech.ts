// The native speech session over the host: one start with a channel for its events, then control actions.
// Dictation and voice calls both drive it.
import { Channel, invoke } from "@/bridge/host";

export type SpeechEventKind = "voices" | "listening" | "level" | "partial" | "transcript" | "spoken" | "error";

/** One message on the speech channel; every event carries all three fields. */
export interface SpeechEvent {
  kind: SpeechEventKind | (string & {});
  text: string;
  level: number;
}

export type SpeechAction = "stop" | "mute" | "unmute" | "listen" | "speak";

export interface SpeechVoice {
  id: string;
  name: string;
  language: string;
}

/** The two host commands, as callers use them; tests pass a fake. */
export interface SpeechBridge {
  /** `voice` is an installed voice's id, or "" for the automatic choice. Rejects with the host's text. */
  start(session: string, voice: string, onEvent: (event: SpeechEvent) => void): Promise<void>;
  control(session: string, action: SpeechAction, text?: string): Promise<void>;
}

export const hostSpeech: SpeechBridge = {
  async start(session, voice, onEvent) {
    const events = new Channel<SpeechEvent>(onEvent);
    await invoke<null>("speech_start", { session, voice, events });
  },
  async control(session, action, text = "") {
    await invoke<null>("speech_control", { session, action, text });
  },
};

/** The installed voices a "voices" event lists; an unreadable list is empty. */
export function parseVoices(text: string): SpeechVoice[] {
  try {
    const list: unknown = JSON.parse(text);
    if (!Array.isArray(list)) return [];
    return list.filter(
      (voice): voice is SpeechVoice =>
        typeof voice?.id === "string" && typeof voice?.name === "string" && typeof voice?.language === "string",
    );
  } catch {
    return [];
  }
}
