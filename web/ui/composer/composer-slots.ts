// The parts of the composer that other screens fill: the options menu, the chips, dictation, the voice
// conversation button, reading picked files and image requests. Each default keeps the
// composer working as a plain text field with send and stop.

import type { ComponentType } from "react";
import type { Attachment } from "@/engine/controller/controller-types";
import type { PromptInputFile } from "@/ui/kit/prompt-input";
import type { VuriController } from "@/engine/controller/controller";

export interface ComposerSlotProps {
  vuri: VuriController;
  draft: string;
  setDraft(text: string): void;
}

export interface ComposerSlots {
  OptionsMenu: ComponentType<ComposerSlotProps> | null;
  /** The chips row above the field (picked files, private, image mode, web search, cloud, folders). */
  Chips: ComponentType<ComposerSlotProps> | null;
  DictationButton: ComponentType<ComposerSlotProps> | null;
  /** Stops a running dictation before a message is sent; absent while dictation is not offered. */
  stopDictation?(): void;
  /** Without it the send button always shows, disabled while there is nothing to send. */
  VoiceButton: ComponentType<ComposerSlotProps & { prominent: boolean }> | null;
  /** Turns picked files into attachments; names it could not read come back as skipped. */
  readFiles(files: PromptInputFile[]): Promise<{ attachments: Attachment[]; skipped: string[] }>;
  generateImage(prompt: string): void;
  /** The folders attached through the options menu, sent ahead of the picked files. */
  folderAttachments(): Attachment[];
  clearFolderAttachments(): void;
}

export const defaultComposerSlots: ComposerSlots = {
  OptionsMenu: null,
  Chips: null,
  DictationButton: null,
  VoiceButton: null,
  readFiles: async (files) => ({ attachments: [], skipped: files.map((file) => file.filename) }),
  generateImage: () => {},
  folderAttachments: () => [],
  clearFolderAttachments: () => {},
};
