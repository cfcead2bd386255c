// One chosen voice serves reading aloud and calls, but the two speak with different engines: reading aloud
// with the web view's voices, a call with the host's. Each list therefore shows a voice chosen from the other
// as the chosen item, under the name it was chosen by, so the user sees one choice wherever they look; each
// engine speaks with the choice only when it has that voice, and with its automatic voice otherwise.

import type { VoiceList, VoiceSource } from "./read-aloud";

export interface ChosenVoiceItem {
  /** What the preference stores for this voice. */
  value: string;
  label: string;
}

// The web view on Linux names its voices by a bare short id; these read as words.
const READABLE_NAMES: Readonly<Record<string, string>> = {
  awb: "Scottish English, male (AWB)",
  kal: "American English, male (KAL)",
  kal16: "American English, male (KAL)",
  rms: "American English, male (RMS)",
  slt: "American English, female (SLT)",
};

export const readableVoiceName = (name: string): string => READABLE_NAMES[name.toLowerCase()] ?? name;

/**
 * The stored choice as an extra item of `list`, whose values are `listed`: nothing when the choice is
 * automatic, one of them, or a voice of this same list that is no longer installed (which shows as
 * automatic). A choice stored without its source was made in the settings, the only place that stored
 * one before sources were kept.
 */
export function otherListChoice(
  list: VoiceList,
  listed: readonly string[],
  stored: string,
  source: VoiceSource | null,
): ChosenVoiceItem | null {
  if (stored === "" || listed.includes(stored) || (source?.list ?? "reading") === list) return null;
  return { value: stored, label: source?.label || readableVoiceName(stored) };
}
