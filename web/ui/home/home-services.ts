// What the home view reaches in other parts of the application, injected so that each can be faked and
// so that parts still being built plug in here: scheduling, voice calls and the device promotion.
import type { ComponentType } from "react";
import { requireCloudConsent } from "@/engine/controller/consent";
import type { Settings } from "@/engine/controller/controller-types";
import type { TaskDraft } from "@/ui/shell/schedule-from-chat";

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
  cronSchedule(expr: string): unknown;
  draftScheduledTask(settings: Settings, request: string, modelId: string): Promise<TaskDraft>;
  startVoice(): void;
  ScheduleConfirmDialog: ComponentType<ScheduleConfirmProps>;
  DevicePromoDialog: ComponentType<DevicePromoProps>;
}

const Nothing = () => null;

/** A cron schedule in this device's current time zone. */
export function deviceCronSchedule(expr: string) {
  return { kind: "cron" as const, expr, tz: Intl.DateTimeFormat().resolvedOptions().timeZone };
}

// Until drafting, voice calls and the promotion are plugged in, drafting fails with a message and the
// other two stay silent.
export const DEFAULT_HOME_SERVICES: HomeServices = {
  now: () => new Date(),
  requireCloudConsent,
  cronSchedule: deviceCronSchedule,
  draftScheduledTask: async () => {
    throw new Error("Couldn't draft that task: scheduling isn't available yet.");
  },
  startVoice: () => {},
  ScheduleConfirmDialog: Nothing,
  DevicePromoDialog: Nothing,
};
