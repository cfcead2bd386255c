// What the home view reaches in other parts of the application, injected so that each can be faked and
// so that parts still being built plug in here: scheduling, voice calls and the device promotion.
import type { ComponentType } from "react";
import { requireCloudConsent } from "@/engine/controller/consent";
import type { Settings } from "@/records/controller-types";
import { cronSchedule, type Schedule } from "@/engine/tasks/schedules";
import { draftScheduledTask } from "@/engine/tasks/task-draft";
import type { TaskDraft } from "@/ui/tasks/schedule-from-chat";
import { ScheduleConfirmDialog } from "@/ui/tasks/schedule-confirm-dialog";

export interface ScheduleConfirmProps {
  draft: TaskDraft;
  onCancel(): void;
  onConfirm(): void;
}

export interface DevicePromoProps {
  signedIn: boolean;
  blocked: boolean;
  onShowMe(): void;
}

export interface HomeServices {
  now(): Date;
  requireCloudConsent(): Promise<boolean>;
  cronSchedule(expr: string): Schedule;
  draftScheduledTask(settings: Settings, request: string, modelId: string): Promise<TaskDraft>;
  startVoice(): void;
  ScheduleConfirmDialog: ComponentType<ScheduleConfirmProps>;
  DevicePromoDialog: ComponentType<DevicePromoProps>;
}

const Nothing = () => null;

// Voice calls and the device promotion stay silent here; the chats screen plugs in the real ones.
export const DEFAULT_HOME_SERVICES: HomeServices = {
  now: () => new Date(),
  requireCloudConsent,
  cronSchedule,
  draftScheduledTask,
  startVoice: () => {},
  ScheduleConfirmDialog,
  DevicePromoDialog: Nothing,
};
