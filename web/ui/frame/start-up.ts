// What happens once the user is signed in, in this order: the controller, the connectors hook, the
// scheduled-tasks hook (while the shell renders), then after the first render the connected apps handed to
// the controller and the two once-per-launch jobs. Every piece is passed in, so the order can be checked
// with fakes and later systems replace their stand-ins without touching the shell.

import { useEffect, useMemo, useRef } from "react";
import type { VuriController } from "@/engine/controller/controller";
import type { ConnectorsState, ScheduledTasksState, UseConnectors, UseScheduledTasks } from "./pending-hooks";
import { makeTaskRunner } from "@/engine/tasks/task-runner";

/** Runs each named job at most once for as long as the latch lives. */
export type OnceLatch = (name: string, job: () => void) => void;

export function createOnceLatch(): OnceLatch {
  const done = new Set<string>();
  return (name, job) => {
    if (done.has(name)) return;
    done.add(name);
    job();
  };
}

/**
 * The latch of this page load: signing out and in again, or the development double mount, makes a new
 * shell but must not count a second launch or start a second update timer.
 */
export const pageLoadOnce: OnceLatch = createOnceLatch();

export interface StartUpPieces {
  useVuri(): VuriController;
  useConnectors: UseConnectors;
  useScheduledTasks: UseScheduledTasks;
  loadDevicePromoState(): void;
  startUpdateChecks(): void;
  once: OnceLatch;
}

export interface StartedShell {
  vuri: VuriController;
  connectors: ConnectorsState;
  tasks: ScheduledTasksState;
}

export function useStartUp(pieces: StartUpPieces): StartedShell {
  const vuri = pieces.useVuri();
  const connectors = pieces.useConnectors(vuri.settings);
  const current = useRef(vuri);
  current.current = vuri;
  const runner = useMemo(() => makeTaskRunner(() => current.current), []);
  const tasks = pieces.useScheduledTasks(vuri.settings, vuri.deliverTaskResult, runner);

  const appIds = connectors.apps.map((link) => link.app);
  const appKey = JSON.stringify(appIds);
  useEffect(() => {
    current.current.setConnectedApps(JSON.parse(appKey) as string[]);
  }, [appKey]);

  const { once, loadDevicePromoState, startUpdateChecks } = pieces;
  useEffect(() => {
    once("device-promo", loadDevicePromoState);
    once("update-checks", startUpdateChecks);
  }, [once, loadDevicePromoState, startUpdateChecks]);

  return { vuri, connectors, tasks };
}
