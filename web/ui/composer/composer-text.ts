// The words around the text field: its placeholder and the hint line under the form.

import { assistantNameOr } from "@/engine/prompts/assistant-name";
import { withModifierLabel } from "@/kit/platform-keys";

export interface ComposerMode {
  imageMode: boolean;
  editing: boolean;
  streaming: boolean;
  assistantName: string | null;
}

export function composerPlaceholder(mode: ComposerMode): string {
  if (mode.imageMode) return "Describe an image";
  if (mode.editing) return "Edit your message…";
  if (mode.streaming) return withModifierLabel("⌘↵ to queue for later");
  return `Message ${assistantNameOr(mode.assistantName, "Morvo AI")}`;
}

export function composerHint(mode: Pick<ComposerMode, "imageMode" | "streaming">): string {
  if (mode.imageMode) return "Images are made on this Mac with FLUX.2 Klein · about 30 s each";
  if (mode.streaming) return withModifierLabel("⌘ + Enter to queue for later · Shift + Enter for a new line");
  return "Enter to send · Shift + Enter for a new line";
}
