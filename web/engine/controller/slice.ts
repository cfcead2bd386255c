// What the store hands each slice and what a slice gives back. A slice is a function of this context; it
// keeps its own private bookkeeping in its closure and reaches the shared state only through commit and
// update, so every change goes through the store's write-back and reactions.

import type { ApprovalQueue } from "@/engine/tools/approval-queue";
import type { ControllerDeps, ControllerState, ControllerView } from "./store-types";
import type { KeyValueStore } from "@/records/storage";

export type StoreDeps = Required<Pick<ControllerDeps, "now" | "warn" | "isDesktopShell">> & ControllerDeps;

/** The running turn's handles: the chats, the queue and the turn itself all act on them. */
export interface TurnHandles {
  readonly approvals: ApprovalQueue;
  abort: AbortController | null;
  /** A queued turn was launched and has not started streaming yet; the queue holds back meanwhile. */
  launching: boolean;
}

export interface SliceContext {
  readonly deps: StoreDeps;
  /** Where the stored collections live; undefined when the page has no storage. */
  readonly storage: KeyValueStore | undefined;
  readonly turn: TurnHandles;
  state(): ControllerState;
  view(): ControllerView;
  commit(patch: Partial<ControllerState>): void;
  update(change: (state: ControllerState) => Partial<ControllerState>): void;
}

export interface Slice<Operations extends object> {
  /** Public operations: the store carries them, and the controller hands those it lists to views. */
  operations: Operations;
  /** Runs once when the store starts. */
  start?(): void;
  /** Runs once the store has started and after every change since; previous is null on the first run. */
  react?(previous: ControllerState | null): void;
}

/**
 * Gives the target every slice's operations. Two slices answering the same name would let the later one
 * silently replace the earlier, so that is refused, as is a name the target already has.
 */
export function assignOperations(target: object, slices: readonly Slice<object>[]): void {
  for (const slice of slices) {
    for (const name of Object.keys(slice.operations)) {
      if (name in target) throw new Error(`The operation ${name} is defined twice`);
    }
    Object.assign(target, slice.operations);
  }
}

export type Updater<T> = T | ((current: T) => T);

export const apply = <T,>(value: Updater<T>, current: T): T =>
  typeof value === "function" ? (value as (c: T) => T)(current) : value;

export function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  return typeof error === "string" ? error : String(error);
}
