// The voice for the next call, chosen from the voices the running call reported. The running call keeps
// the voice it started with. A voice chosen in the settings for reading aloud is shown as the choice too:
// the call speaks with it when the host has it, and with its automatic voice otherwise.

import { useState } from "react";
import { toast } from "sonner";
import { Label } from "@/kit/label";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "@/kit/select";
import { getPreferredVoice, getPreferredVoiceSource, setPreferredVoice } from "./read-aloud";
import type { SpeechVoice } from "./speech";
import { otherListChoice } from "./voice-choice";

// The select's items cannot carry the empty value that stands for the automatic choice.
const AUTOMATIC = "automatic";

export const VOICE_NOT_SAVED = "Couldn't save the voice for the next call. The next call uses the voice chosen before.";

const voiceLabel = (voice: SpeechVoice) => `${voice.name} · ${voice.language}`;

export function VoicePicker({ voices }: { voices: readonly SpeechVoice[] }) {
  const [stored, setStored] = useState(getPreferredVoice);
  const [source] = useState(getPreferredVoiceSource);
  const ids = voices.map((voice) => voice.id);
  // A voice of the settings' list keeps its item here; a call voice no longer installed shows as automatic.
  const other = otherListChoice("call", ids, stored, source);
  const shown = other || ids.includes(stored) ? stored : AUTOMATIC;
  const choose = (value: string) => {
    if (value === other?.value) return;
    const voice = value === AUTOMATIC ? "" : value;
    const chosen = voices.find((v) => v.id === voice);
    if (!setPreferredVoice(voice, chosen ? { list: "call", label: voiceLabel(chosen) } : undefined)) {
      toast.error(VOICE_NOT_SAVED);
      return;
    }
    setStored(voice);
  };
  return (
    <div data-slot="voice-picker" className="flex items-center gap-2 text-sm">
      <Label htmlFor="voice-call-picker" className="text-muted-foreground">
        Voice for the next call
      </Label>
      <Select value={shown} onValueChange={choose}>
        <SelectTrigger id="voice-call-picker" size="sm">
          <SelectValue />
        </SelectTrigger>
        <SelectContent>
          <SelectItem value={AUTOMATIC}>Automatic (best installed voice)</SelectItem>
          {other ? <SelectItem value={other.value}>{other.label}</SelectItem> : null}
          {voices.map((voice) => (
            <SelectItem key={voice.id} value={voice.id}>
              {voiceLabel(voice)}
            </SelectItem>
          ))}
        </SelectContent>
      </Select>
    </div>
  );
}
