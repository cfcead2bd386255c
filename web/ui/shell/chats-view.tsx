// The "chats" screen: the open chat, or the start screen when no chat is open.

import type { VuriController } from "@/engine/controller/controller";
import { putBlob } from "@/engine/images/blob-store";
import { readComposerFiles } from "@/ui/composer/composer-files";
import { InterimHome } from "@/ui/composer/interim-home";
import type { PromptInputFile } from "@/ui/kit/prompt-input";
import { asksForInteractiveAnswer } from "@/ui/prompts/interactive-answer";
import { ThreadView } from "@/ui/thread/thread-view";
import { SelectionReply } from "@/ui/thread/selection-reply";
import { defaultThreadSlots } from "@/ui/thread/thread-slots";
import { WidgetFrame } from "@/ui/widget-frame";
import type { ConnectorsState, ScheduledTasksState } from "./pending-hooks";

export interface ChatsViewProps {
  vuri: VuriController;
  connectors: ConnectorsState;
  tasks: ScheduledTasksState;
  draft: string;
  setDraft(text: string): void;
  scheduleFromChat(text: string): Promise<boolean>;
  onOpenApps(): void;
  onOpenArtifacts(): void;
  onOpenTasks(): void;
  onLinkDevices(): void;
}

// The thread view's slots as built so far; the defaults hold the places of what comes later.
const SLOTS = {
  ...defaultThreadSlots,
  WidgetFrame,
  SelectionReply,
  asksForInteractiveAnswer,
  composer: { ...defaultThreadSlots.composer, readFiles: (files: PromptInputFile[]) => readComposerFiles(files, putBlob) },
};

export function ChatsView({ vuri, connectors, draft, setDraft, scheduleFromChat, onOpenApps, onOpenArtifacts }: ChatsViewProps) {
  const shared = { vuri, connectors, draft, setDraft, scheduleFromChat, onOpenApps };
  return vuri.active ? <ThreadView {...shared} slots={SLOTS} onOpenArtifacts={onOpenArtifacts} /> : <InterimHome {...shared} slots={SLOTS.composer} />;
}
