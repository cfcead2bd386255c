// The parts of the composer that other pieces provide: dictation and the voice conversation button (shown
// only once offered) and the reading of picked files, whose blob store the owner passes in.

import type { ComponentType } from "react";
import type { VuriController } from "@/engine/controller/controller";
import type { BuiltAttachments } from "@/documents/attachments/build-attachments";
import type { PromptInputFile } from "@/kit/prompt-input";
import { readComposerFiles, refusingBlobStore } from "./composer-files";

export interface ComposerSlotProps {
  vuri: VuriController;
  draft: string;
  setDraft(text: string): void;
}

export interface ComposerSlots {
  DictationButton: ComponentType<ComposerSlotProps> | null;
  /** Stops a running dictation before a message is sent; absent while dictation is not offered. */
  stopDictation?(): void;
  /** Without it the send button always shows, disabled while there is nothing to send. */
  VoiceButton: ComponentType<ComposerSlotProps & { prominent: boolean }> | null;
  /** Turns picked files into attachments; names it could not read come back as skipped. */
  readFiles(files: PromptInputFile[]): Promise<BuiltAttachments>;
}

export const defaultComposerSlots: ComposerSlots = {
  DictationButton: null,
  VoiceButton: null,
  // Without a blob store a photo is named as unreadable rather than sent without its picture.
  readFiles: (files) => readComposerFiles(files, refusingBlobStore),
};
