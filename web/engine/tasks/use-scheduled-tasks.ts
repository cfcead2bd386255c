// The app shell's one scheduled-tasks store, following the cloud client handle of the settings.

import { useEffect, useRef, useState, useSyncExternalStore } from "react";
import { toast } from "sonner";
import { useCloudClient } from "@/sync/account";
import { ScheduledTasksStore, type DeliverTaskResult, type ScheduledTasksDeps, type ScheduledTasksState, type TaskRunner } from "./scheduled-tasks-store";

const browserTimers = {
  setInterval: (run: () => void, ms: number) => setInterval(run, ms),
  clearInterval: (handle: unknown) => clearInterval(handle as ReturnType<typeof setInterval>),
};

export function useScheduledTasks(
  settings: { cloudUrl: string },
  deliver: DeliverTaskResult,
  runner?: TaskRunner,
  extra: Partial<ScheduledTasksDeps> = {},
): ScheduledTasksState {
  const handle = useCloudClient(settings);
  const latest = useRef({ deliver, runner });
  latest.current = { deliver, runner };
  const [store, setStore] = useState<ScheduledTasksStore | null>(null);
  useEffect(() => {
    const made = new ScheduledTasksStore(handle, {
      // Always the controller of the moment: a pass may outlive the render that started it.
      deliver: (threadId, output, source) => latest.current.deliver(threadId, output, source),
      runner: {
        busy: () => latest.current.runner?.busy() ?? true,
        run: (run, hooks) => latest.current.runner?.run(run, hooks) ?? Promise.resolve(false),
      },
      environment: typeof window === "undefined" ? undefined : { window, document },
      timers: browserTimers,
      onStorageFailure: (message) => toast.warning(message),
      ...extra,
    });
    setStore(made);
    return () => made.dispose();
    // One store for the shell's lifetime; a new handle reaches it below.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  useEffect(() => {
    store?.setHandle(handle);
  }, [store, handle]);
  const subscribe = store ? store.subscribe : noSubscribe;
  return useSyncExternalStore(subscribe, () => store?.getState() ?? idleState(handle.ready));
}

const noSubscribe = () => () => {};
const idle = async () => {};
const IDLE = { tasks: [], needsYou: [], loading: false, error: null, refresh: idle, create: idle, setRunMode: idle, refreshBotCopy: idle, pause: idle, resume: idle, runNow: idle, remove: idle, runs: async () => [], retryRun: idle, dismissRun: idle };
const IDLE_STATES = { true: { ...IDLE, ready: true }, false: { ...IDLE, ready: false } };
const idleState = (ready: boolean): ScheduledTasksState => IDLE_STATES[ready ? "true" : "false"];
