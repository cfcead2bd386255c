// The connectors and scheduled-tasks hooks as the app shell sees them, and the not-ready states it uses
// until those systems exist: nothing is connected, no task is loaded, and nothing asks for the user.

import type { ConnectorsState } from "@/engine/tools/connectors";
import type { Settings } from "@/engine/controller/controller-types";
import type { TaskRunner } from "./task-runner";

// The connectors store's shape is the connectors module's own.
export type { ConnectedApp, ConnectorApproval, ConnectorsState } from "@/engine/tools/connectors";

/** One item of the tasks' needs-you list; a "review" item carries the drafted actions that wait. */
export interface NeedsYouItem {
  kind: string;
  taskId: string;
  runId: string;
  title: string;
  startedAt: number;
  drafts?: unknown[];
  [more: string]: unknown;
}

export interface ScheduledTasksState {
  tasks: unknown[];
  needsYou: NeedsYouItem[];
  ready: boolean;
  loading: boolean;
  error: string | null;
  create(input: Record<string, unknown>): Promise<unknown>;
}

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

export const NOT_READY_TASKS: ScheduledTasksState = Object.freeze({
  tasks: [],
  needsYou: [],
  ready: false,
  loading: false,
  error: null,
  create: () => Promise.reject(new Error("Scheduled tasks aren't available yet.")),
});

export const useNotReadyConnectors: UseConnectors = () => NOT_READY_CONNECTORS;
export const useNotReadyTasks: UseScheduledTasks = () => NOT_READY_TASKS;

/** How many things wait for the user: a review counts its drafts (at least one), anything else one. */
export function countNeedsYou(items: readonly NeedsYouItem[]): number {
  let count = 0;
  for (const item of items) count += item.kind === "review" ? Math.max(1, item.drafts?.length ?? 0) : 1;
  return count;
}
