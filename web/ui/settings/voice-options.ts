// The choices of the Voice select. The web view on Linux lists its voices with an empty voice URI and a bare
// short id as the name, so a voice is stored by its URI when it has one and by its name otherwise, and the
// short ids of the usual speech engine's voices read as words.

import type { SpeechVoice } from "./settings-services";

/** The item of the automatic choice; the stored value for it is the empty text. */
export const AUTOMATIC_VOICE = "automatic";

export interface VoiceOption {
  /** What the preference stores for this voice. */
  value: string;
  label: string;
}

const READABLE_NAMES: Readonly<Record<string, string>> = {
  awb: "Scottish English, male (AWB)",
  kal: "American English, male (KAL)",
  kal16: "American English, male (KAL)",
  rms: "American English, male (RMS)",
  slt: "American English, female (SLT)",
};

export const storedVoiceValue = (voice: SpeechVoice): string => voice.voiceURI || voice.name;

/** One item per distinct stored value, in the list's order. */
export function voiceOptions(voices: readonly SpeechVoice[]): VoiceOption[] {
  const seen = new Set<string>();
  const options: VoiceOption[] = [];
  for (const voice of voices) {
    const value = storedVoiceValue(voice);
    if (value === "" || seen.has(value)) continue;
    seen.add(value);
    options.push({ value, label: READABLE_NAMES[voice.name.toLowerCase()] ?? voice.name });
  }
  return options;
}

/** The item the closed select shows: the installed voice whose URI or name is stored, else automatic. */
export function shownVoice(voices: readonly SpeechVoice[], stored: string): string {
  if (stored === "") return AUTOMATIC_VOICE;
  const voice = voices.find((v) => (v.voiceURI !== "" && v.voiceURI === stored) || v.name === stored);
  return voice ? storedVoiceValue(voice) : AUTOMATIC_VOICE;
}
