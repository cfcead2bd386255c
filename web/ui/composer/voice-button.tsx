// The composer's voice conversation button: it opens a call in the open chat (or a new one) through the
// controller's startVoice. Small beside the send button, or larger in the primary colour when the draft is
// empty and the button stands alone.

import { AudioWaveformIcon } from "lucide-react";
import { PromptInputButton } from "@/kit/prompt-input";
import type { ComposerSlotProps, ComposerSlots } from "./composer-slots";

export const START_VOICE_LABEL = "Start voice conversation";

function VoiceButton({ vuri, prominent }: ComposerSlotProps & { prominent: boolean }) {
  return (
    <PromptInputButton
      aria-label={START_VOICE_LABEL}
      tooltip="Voice conversation"
      data-slot="voice-button"
      variant={prominent ? "default" : "ghost"}
      size="icon-sm"
      className={prominent ? "size-9 rounded-full" : "rounded-full"}
      onClick={() => vuri.startVoice()}
    >
      <AudioWaveformIcon className={prominent ? "size-5" : "size-4"} />
    </PromptInputButton>
  );
}

/** The composer's voice slot: the controller offers `startVoice`, so the button shows. */
export function voiceSlots(): Pick<ComposerSlots, "VoiceButton"> {
  return { VoiceButton };
}
