// The connectors and scheduled-tasks hooks as the app shell sees them, and the not-ready states it uses
// until those systems exist: nothing is connected, no task is loaded, and nothing asks for the user.

import type { ConnectorsState } from "@/engine/tools/connectors";
import type { Settings } from "@/records/controller-types";
import type { ScheduledTasksState } from "@/engine/tasks/scheduled-tasks-store";
import type { TaskRunner } from "@/engine/tasks/task-runner";

// The connectors store's shape is the connectors module's own.
export type { ConnectedApp, ConnectorApproval, ConnectorsState } from "@/engine/tools/connectors";

// The scheduled-tasks store's shapes are the tasks module's own.
export type { NeedsYouItem } from "@/engine/tasks/scheduled-tasks";
export type { ScheduledTasksState } from "@/engine/tasks/scheduled-tasks-store";
export { countNeedsYou } from "@/engine/tasks/scheduled-tasks";

export type Deliver = (threadId: string, output: string, source?: unknown) => boolean;

export type UseConnectors = (settings: Settings) => ConnectorsState;
export type UseScheduledTasks = (settings: Settings, deliver: Deliver, runner: TaskRunner) => ScheduledTasksState;

const nothing = async () => undefined;

export const NOT_READY_CONNECTORS: ConnectorsState = Object.freeze({
  apps: [],
  pending: [],
  decide: async () => false,
  loading: false,
  error: null,
  ready: false,
  connect: nothing,
  disconnect: nothing,
  refresh: nothing,
});

const notAvailable = () => Promise.reject(new Error("Scheduled tasks aren't available yet."));

export const NOT_READY_TASKS: ScheduledTasksState = Object.freeze({
  tasks: [],
  needsYou: [],
  ready: false,
  loading: false,
  error: null,
  refresh: nothing,
  create: notAvailable,
  setRunMode: notAvailable,
  refreshBotCopy: notAvailable,
  pause: notAvailable,
  resume: notAvailable,
  runNow: notAvailable,
  remove: notAvailable,
  runs: notAvailable,
  retryRun: notAvailable,
  dismissRun: notAvailable,
});

export const useNotReadyConnectors: UseConnectors = () => NOT_READY_CONNECTORS;
export const useNotReadyTasks: UseScheduledTasks = () => NOT_READY_TASKS;
