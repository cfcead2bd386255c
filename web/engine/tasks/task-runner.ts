// What the scheduled-tasks hook runs a due task through: always the controller of the moment, so a run
// that starts after the controller changed sees the current chats and streaming state.

import type { TaskRunHooks, TurnOutcome, VuriController } from "@/engine/controller/controller";

/** A task's instruction as it runs in its chat. */
export interface DueTask {
  threadId: string;
  instruction: string;
}

export const TASK_CHAT_DELETED = "The task's chat was deleted.";

export interface TaskRunner {
  busy(): boolean;
  run(task: DueTask, hooks: TaskRunHooks): Promise<TurnOutcome | false>;
}

export function makeTaskRunner(current: () => VuriController): TaskRunner {
  return {
    busy: () => current().streaming,
    async run(task, hooks) {
      const vuri = current();
      if (vuri.streaming) return false;
      if (!vuri.threads.some((thread) => thread.id === task.threadId)) throw new Error(TASK_CHAT_DELETED);
      return (await vuri.send(task.instruction, { threadId: task.threadId, task: hooks })) ?? false;
    },
  };
}
