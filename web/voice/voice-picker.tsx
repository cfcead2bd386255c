// The voice for the next call, chosen from the voices the running call reported. The running call keeps
// the voice it started with.

import { useState } from "react";
import { toast } from "sonner";
import { Label } from "@/kit/label";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "@/kit/select";
import { getPreferredVoice, setPreferredVoice } from "./read-aloud";
import type { SpeechVoice } from "./speech";

// The select's items cannot carry the empty value that stands for the automatic choice.
const AUTOMATIC = "automatic";

export const VOICE_NOT_SAVED = "Couldn't save the voice for the next call. The next call uses the voice chosen before.";

export function VoicePicker({ voices }: { voices: readonly SpeechVoice[] }) {
  const [stored, setStored] = useState(getPreferredVoice);
  // A browser voice stored by the settings, or a voice no longer installed, shows as automatic.
  const shown = voices.some((voice) => voice.id === stored) ? stored : AUTOMATIC;
  const choose = (value: string) => {
    const voice = value === AUTOMATIC ? "" : value;
    if (!setPreferredVoice(voice)) {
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
          {voices.map((voice) => (
            <SelectItem key={voice.id} value={voice.id}>
              {`${voice.name} · ${voice.language}`}
            </SelectItem>
          ))}
        </SelectContent>
      </Select>
    </div>
  );
}
