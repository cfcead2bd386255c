// The voice used for reading aloud, a sample of it, and automatic reading of replies.

import { AudioLinesIcon } from "lucide-react";
import { useState } from "react";
import { Button } from "@/kit/button";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "@/kit/select";
import { otherListChoice } from "@/voice/voice-choice";
import type { ReadAloudService } from "./settings-services";
import { AUTOMATIC_VOICE, shownVoice, voiceOptions } from "./voice-options";
import { FieldRow, SettingsSection, SwitchRow } from "./settings-section";

export const VOICE_SAMPLE = "Hi, this is how I'll sound when I read replies aloud.";

export function VoiceSettings({ speech }: { speech: ReadAloudService }) {
  const voices = speech.useSpeechVoices();
  const autoRead = speech.useAutoReadAloud();
  const [stored, setStored] = useState(speech.getPreferredVoice());
  const [source] = useState(speech.getPreferredVoiceSource());
  const options = voiceOptions(voices);
  // A voice chosen on the call screen keeps its item here; reading aloud uses it only if the web view has it.
  const other = otherListChoice("reading", options.map((option) => option.value), stored, source);
  const shown = other ? other.value : shownVoice(voices, stored);
  const choose = (value: string) => {
    if (value === other?.value) return;
    const voice = value === AUTOMATIC_VOICE ? "" : value;
    const chosen = options.find((option) => option.value === voice);
    speech.setPreferredVoice(voice, chosen ? { list: "reading", label: chosen.label } : undefined);
    setStored(voice);
  };
  return (
    <SettingsSection
      icon={AudioLinesIcon}
      title="Voice"
      description="Choose the voice used for the play button, voice calls and automatic reading. Automatic picks the best voice installed for your language."
    >
      <FieldRow id="voice-select" label="Voice">
        <div className="flex gap-2">
          <Select value={shown} onValueChange={choose}>
            <SelectTrigger id="voice-select" className="flex-1">
              <SelectValue />
            </SelectTrigger>
            <SelectContent>
              <SelectItem value={AUTOMATIC_VOICE}>Automatic</SelectItem>
              {other ? <SelectItem value={other.value}>{other.label}</SelectItem> : null}
              {options.map((voice) => (
                <SelectItem key={voice.value} value={voice.value}>
                  {voice.label}
                </SelectItem>
              ))}
            </SelectContent>
          </Select>
          <Button variant="outline" onClick={() => speech.readAloud("voice-sample", VOICE_SAMPLE)}>
            Try it
          </Button>
        </div>
      </FieldRow>
      <SwitchRow id="read-aloud" label="Read replies aloud" help="Each reply is read out as soon as it's written." checked={autoRead} onCheckedChange={speech.setAutoReadAloud} />
    </SettingsSection>
  );
}
