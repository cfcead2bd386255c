// The "chats" screen: the open chat, or the start screen when no chat is open.

import type { VuriController } from "@/engine/controller/controller";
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

export function ChatsView(_props: ChatsViewProps) {
  return null;
}
