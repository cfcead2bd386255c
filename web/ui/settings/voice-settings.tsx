// The voice used for reading aloud, a sample of it, and automatic reading of replies.

import { AudioLinesIcon } from "lucide-react";
import { useState } from "react";
import { Button } from "@/kit/button";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "@/kit/select";
import type { ReadAloudService } from "./settings-services";
import { AUTOMATIC_VOICE, shownVoice, voiceOptions } from "./voice-options";
import { FieldRow, SettingsSection, SwitchRow } from "./settings-section";

export const VOICE_SAMPLE = "Hi, this is how I'll sound when I read replies aloud.";

export function VoiceSettings({ speech }: { speech: ReadAloudService }) {
  const voices = speech.useSpeechVoices();
  const autoRead = speech.useAutoReadAloud();
  const [stored, setStored] = useState(speech.getPreferredVoice());
  const choose = (value: string) => {
    const voice = value === AUTOMATIC_VOICE ? "" : value;
    speech.setPreferredVoice(voice);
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
          <Select value={shownVoice(voices, stored)} onValueChange={choose}>
            <SelectTrigger id="voice-select" className="flex-1">
              <SelectValue />
            </SelectTrigger>
            <SelectContent>
              <SelectItem value={AUTOMATIC_VOICE}>Automatic</SelectItem>
              {voiceOptions(voices).map((voice) => (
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
