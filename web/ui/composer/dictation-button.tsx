// The composer's dictation button: "Dictate" starts filling the draft from speech, extending what is typed;
// while it runs it is "Stop dictation", tinted and pressed, with a halo that follows the input level.
// The composer stops a running dictation before it sends, through the slot's stopDictation.

import { MicIcon, SquareIcon } from "lucide-react";
import { useEffect } from "react";
import { PromptInputButton } from "@/kit/prompt-input";
import { isDictationAvailable, useDictation } from "@/voice/dictation";
import type { ComposerSlotProps, ComposerSlots } from "./composer-slots";

/** The dictation slots when dictation is available here; nothing otherwise. */
export function dictationSlots(): Pick<ComposerSlots, "DictationButton" | "stopDictation"> {
  if (!isDictationAvailable()) return { DictationButton: null };
  // The mounted button's stop, so a send can end the dictation it would otherwise keep extending.
  let stopCurrent: (() => void) | null = null;

  function DictationButton({ vuri, draft, setDraft }: ComposerSlotProps) {
    const dictation = useDictation(setDraft, vuri.setNotice);
    useEffect(() => {
      stopCurrent = dictation.stop;
      return () => {
        if (stopCurrent === dictation.stop) stopCurrent = null;
      };
    }, [dictation.stop]);
    const running = dictation.active;
    const label = running ? "Stop dictation" : "Dictate";
    const halo = 1 + 0.35 * Math.min(1, dictation.level);
    return (
      <PromptInputButton
        aria-label={label}
        tooltip={label}
        aria-pressed={running}
        data-slot="dictation-button"
        className={running ? "relative rounded-full text-red-600 dark:text-red-400" : "rounded-full"}
        onClick={() => {
          if (running) {
            dictation.stop();
            return;
          }
          dictation.start(draft);
          document.querySelector<HTMLTextAreaElement>("[data-slot=composer] textarea")?.focus();
        }}
      >
        {running ? (
          <>
            <span
              aria-hidden
              className="pointer-events-none absolute inset-0 rounded-full bg-red-500/20 transition-transform"
              style={{ transform: `scale(${halo})` }}
            />
            <SquareIcon className="size-3.5 fill-current" />
          </>
        ) : (
          <MicIcon className="size-4" />
        )}
      </PromptInputButton>
    );
  }

  return { DictationButton, stopDictation: () => stopCurrent?.() };
}
