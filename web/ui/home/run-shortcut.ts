// Runs a quick action with its form's values: records the use, then schedules, drafts, makes an image,
// starts a call or sends the prompt.
import { toast } from "sonner";
import type { VuriController } from "@/engine/controller/controller";
import { fillPromptTemplate, type Shortcut, type ShortcutValues } from "@/engine/prompts/shortcuts";
import type { ScheduledTasksState } from "@/ui/frame/pending-hooks";
import type { TaskDraft } from "@/ui/tasks/schedule-from-chat";
import type { HomeServices } from "./home-services";
import type { NewTaskInput } from "@/engine/tasks/scheduled-tasks-store";

export const MAX_RECENT_ACTIONS = 6;
export const TASKS_NOT_READY = "Sign in and set the cloud URL to schedule this. Running it once now instead.";
export const CONSENT_REFUSED = "Scheduled items run in the cloud, so they need your OK to share with cloud AI.";

export type ShortcutController = Pick<
  VuriController,
  "settings" | "setSettings" | "setNotice" | "send" | "generateImage" | "createTaskThread" | "localChatModel"
>;

export interface ShortcutRunContext {
  vuri: ShortcutController;
  tasks: ScheduledTasksState;
  services: HomeServices;
  onOpenTasks(): void;
  setDrafting(drafting: boolean): void;
  setDraft(draft: TaskDraft): void;
}

const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

export function recordUse(vuri: ShortcutController, id: string): void {
  vuri.setSettings((settings) => ({
    ...settings,
    recentActions: [id, ...settings.recentActions.filter((each) => each !== id)].slice(0, MAX_RECENT_ACTIONS),
  }));
}

/** Creates the task's chat and then the task; the toast and the tasks view follow success. */
export async function createTask(
  context: Pick<ShortcutRunContext, "vuri" | "tasks" | "onOpenTasks">,
  task: Omit<NewTaskInput, "threadId">,
): Promise<void> {
  try {
    const threadId = context.vuri.createTaskThread(task.title);
    await context.tasks.create({ threadId, ...task });
    toast.success(`Scheduled: ${task.title}`);
    context.onOpenTasks();
  } catch (error) {
    toast.error(messageOf(error));
  }
}

/** Scheduled items read mail and calendar for a cloud model: nothing is created without the user's OK. */
export async function consentedToSchedule(services: HomeServices): Promise<boolean> {
  if (await services.requireCloudConsent()) return true;
  toast.error(CONSENT_REFUSED);
  return false;
}

async function schedule(shortcut: Shortcut, values: ShortcutValues, context: ShortcutRunContext): Promise<void> {
  const { vuri, services } = context;
  const instruction = fillPromptTemplate(shortcut, values);
  if (shortcut.defaultSchedule) {
    if (!(await consentedToSchedule(services))) return;
    await createTask(context, { title: shortcut.label, instruction, schedule: services.cronSchedule(shortcut.defaultSchedule) });
    return;
  }
  const request = [instruction, values.when ?? "", values.how ?? ""].filter((part) => part.trim() !== "").join(" — ");
  context.setDrafting(true);
  try {
    context.setDraft(await services.draftScheduledTask(vuri.settings, request, vuri.localChatModel));
  } catch (error) {
    toast.error(messageOf(error));
  } finally {
    context.setDrafting(false);
  }
}

export async function runShortcut(shortcut: Shortcut, values: ShortcutValues, context: ShortcutRunContext): Promise<void> {
  const { vuri, tasks, services } = context;
  recordUse(vuri, shortcut.id);
  if (shortcut.kind === "task") {
    if (tasks.ready) return schedule(shortcut, values, context);
    vuri.setNotice(TASKS_NOT_READY);
  }
  if (shortcut.kind === "voice") {
    services.startVoice();
    return;
  }
  const prompt = values.prompt?.trim();
  if (shortcut.kind === "image" && prompt) {
    await vuri.generateImage(values.prompt as string);
    return;
  }
  await vuri.send(fillPromptTemplate(shortcut, values));
}
