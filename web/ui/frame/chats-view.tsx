// The "chats" screen: the open chat, or the start screen when no chat is open.

import type { VuriController } from "@/engine/controller/controller";
import { retryEngineSlot } from "@/models/retry-engine";
import { HomeView } from "@/ui/home/home-view";
import { DEFAULT_HOME_SERVICES } from "@/ui/home/home-services";
import { DevicePromoDialog } from "@/ui/home/device-promo-dialog";
import { useMemo } from "react";
import { actionSlots } from "@/ui/thread/action-slots";
import { voiceCallSlots } from "@/ui/thread/voice-call-slots";
import { putBlob } from "@/engine/images/blob-store";
import { readComposerFiles } from "@/ui/composer/composer-files";
import { dictationSlots } from "@/ui/composer/dictation-button";
import { voiceSlots } from "@/ui/composer/voice-button";
import type { PromptInputFile } from "@/kit/prompt-input";
import { asksForInteractiveAnswer } from "@/ui/prompts/interactive-answer";
import { ThreadView } from "@/ui/thread/thread-view";
import { SelectionReply } from "@/ui/thread/selection-reply";
import { defaultThreadSlots } from "@/ui/thread/thread-slots";
import { WidgetFrame } from "@/ui/thread/widget-frame";
import type { ConnectorsState, ScheduledTasksState } from "./pending-hooks";
import type { ScheduleCheck } from "@/ui/tasks/schedule-from-chat";

export interface ChatsViewProps {
  vuri: VuriController;
  connectors: ConnectorsState;
  tasks: ScheduledTasksState;
  draft: string;
  setDraft(text: string): void;
  scheduleFromChat: ScheduleCheck;
  onOpenApps(): void;
  onOpenArtifacts(): void;
  onOpenTasks(): void;
  onLinkDevices(): void;
}

// The thread view's slots as built so far; the defaults hold the places of what comes later.
const SLOTS = {
  ...defaultThreadSlots,
  WidgetFrame,
  retryEngine: retryEngineSlot,
  SelectionReply,
  asksForInteractiveAnswer,
  composer: {
    ...defaultThreadSlots.composer,
    ...dictationSlots(),
    ...voiceSlots(),
    readFiles: (files: PromptInputFile[]) => readComposerFiles(files, putBlob),
  },
};

export function ChatsView({ vuri, connectors, tasks, draft, setDraft, scheduleFromChat, onOpenApps, onOpenArtifacts, onOpenTasks, onLinkDevices }: ChatsViewProps) {
  const shared = { vuri, connectors, draft, setDraft, scheduleFromChat, onOpenApps };
  const slots = useMemo(() => ({ ...SLOTS, ...actionSlots(vuri), ...voiceCallSlots(vuri) }), [vuri]);
  const homeServices = useMemo(() => ({ ...DEFAULT_HOME_SERVICES, startVoice: vuri.startVoice, DevicePromoDialog }), [vuri.startVoice]);
  if (vuri.active) return <ThreadView {...shared} slots={slots} onOpenArtifacts={onOpenArtifacts} />;
  return <HomeView {...shared} composerSlots={SLOTS.composer} services={homeServices} tasks={tasks} onOpenTasks={onOpenTasks} onLinkDevices={onLinkDevices} />;
}
