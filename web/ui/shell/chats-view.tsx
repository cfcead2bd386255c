// The "chats" screen: the open chat, or the start screen when no chat is open.

import type { VuriController } from "@/engine/controller/controller";
import { retryEngineSlot } from "@/models/retry-engine";
import { HomeView } from "@/ui/home/home-view";
import { useMemo } from "react";
import { actionSlots } from "@/ui/thread/action-slots";
import { ThreadView } from "@/ui/thread/thread-view";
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
const SLOTS = { ...defaultThreadSlots, WidgetFrame, retryEngine: retryEngineSlot };

export function ChatsView({ vuri, connectors, tasks, draft, setDraft, scheduleFromChat, onOpenApps, onOpenArtifacts, onOpenTasks, onLinkDevices }: ChatsViewProps) {
  const shared = { vuri, connectors, draft, setDraft, scheduleFromChat, onOpenApps };
  const slots = useMemo(() => ({ ...SLOTS, ...actionSlots(vuri) }), [vuri]);
  if (vuri.active) return <ThreadView {...shared} slots={slots} onOpenArtifacts={onOpenArtifacts} />;
  return <HomeView {...shared} tasks={tasks} onOpenTasks={onOpenTasks} onLinkDevices={onLinkDevices} />;
}
