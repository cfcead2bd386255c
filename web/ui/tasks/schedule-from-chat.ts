// A chat message that asks for something to happen later becomes a task draft the user confirms; any
// message that is not such a request, or that cannot be drafted, is sent to the chat as usual.

import { useCallback, useRef, useState } from "react";
import { toast } from "sonner";
import type { VuriController } from "@/engine/controller/controller";
import type { ScheduledTasksState } from "@/engine/tasks/scheduled-tasks-store";

export type { TaskDraft } from "@/engine/tasks/task-draft";
import type { TaskDraft } from "@/engine/tasks/task-draft";

/**
 * Reads a scheduling request out of the text: a draft, or null when there is none or drafting failed. A text
 * that asks for nothing later is answered with null at once, not with a promise: the send then starts its
 * turn in the same task as the keystroke, before the page renders anything.
 */
export type DraftSchedule = (text: string, vuri: VuriController) => Promise<TaskDraft | null> | null;

/** Whether the text became a task draft; false at once when it cannot be one. */
export type ScheduleCheck = (text: string) => Promise<boolean> | false;

export interface ScheduleFromChat {
  scheduleFromChat: ScheduleCheck;
  draft: TaskDraft | null;
  cancel(): void;
  confirm(): Promise<void>;
}

export function useScheduleFromChat(
  vuri: VuriController,
  tasks: ScheduledTasksState,
  draftSchedule: DraftSchedule | undefined,
  onScheduled: () => void,
): ScheduleFromChat {
  const [draft, setDraft] = useState<TaskDraft | null>(null);
  const latest = useRef({ vuri, tasks });
  latest.current = { vuri, tasks };

  const scheduleFromChat = useCallback<ScheduleCheck>(
    (text: string) => {
      const { vuri: now, tasks: state } = latest.current;
      if (!state.ready || !draftSchedule) return false;
      let drafting: Promise<TaskDraft | null> | null;
      try {
        drafting = draftSchedule(text, now);
      } catch {
        return false;
      }
      if (drafting === null) return false;
      return drafting.then(
        (drafted) => {
          if (!drafted) return false;
          setDraft(drafted);
          return true;
        },
        () => false,
      );
    },
    [draftSchedule],
  );

  const confirm = useCallback(async () => {
    if (!draft) return;
    setDraft(null);
    const { vuri: now, tasks: state } = latest.current;
    // The chat exists before the task does, and stays when creating the task fails.
    const threadId = now.createTaskThread(draft.title);
    try {
      await state.create({ threadId, ...draft });
      toast.success(`Scheduled: ${draft.title}`);
      onScheduled();
    } catch (error) {
      toast.error(error instanceof Error ? error.message : String(error));
    }
  }, [draft, onScheduled]);

  return { scheduleFromChat, draft, cancel: useCallback(() => setDraft(null), []), confirm };
}
