// Which engine a reply is retried on: remembered across launches ("cloud", "local", or null to ask each
// time), and the one pending question the retry dialog answers. The thread view and the settings share it.
import { useSyncExternalStore } from "react";
import { loadStored, saveStored } from "@/records/storage";

export type RetryEngineChoice = "cloud" | "local";
export type RetryAskKind = "chat" | "image";

export const RETRY_ENGINE_KEY = "retryEngineChoice";

function readStoredChoice(): RetryEngineChoice | null {
  const stored = loadStored<unknown>(RETRY_ENGINE_KEY, null);
  return stored === "cloud" || stored === "local" ? stored : null;
}

let choice: RetryEngineChoice | null = readStoredChoice();
const choiceListeners = new Set<() => void>();

interface PendingAsk {
  promise: Promise<RetryEngineChoice | null>;
  resolve(answer: RetryEngineChoice | null): void;
  kind: RetryAskKind;
}
let pending: PendingAsk | null = null;
const askListeners = new Set<() => void>();

function subscribeTo(listeners: Set<() => void>) {
  return (listener: () => void) => {
    listeners.add(listener);
    return () => listeners.delete(listener);
  };
}
const subscribeChoice = subscribeTo(choiceListeners);
const subscribeAsk = subscribeTo(askListeners);
const tell = (listeners: Set<() => void>) => {
  for (const listener of [...listeners]) listener();
};

export function getRetryEngineChoice(): RetryEngineChoice | null {
  return choice;
}

export function setRetryEngineChoice(next: RetryEngineChoice | null): void {
  choice = next;
  saveStored(RETRY_ENGINE_KEY, next);
  tell(choiceListeners);
}

export function useRetryEngineChoice(): RetryEngineChoice | null {
  return useSyncExternalStore(subscribeChoice, getRetryEngineChoice);
}

/** Asks through the dialog; a second ask while one is open shares the first one's answer (and wording). */
export function askRetryEngine(kind: RetryAskKind = "chat"): Promise<RetryEngineChoice | null> {
  if (pending) return pending.promise.then((answer) => answer);
  let resolve!: (answer: RetryEngineChoice | null) => void;
  const promise = new Promise<RetryEngineChoice | null>((done) => (resolve = done));
  pending = { promise, resolve, kind };
  tell(askListeners);
  return promise;
}

export function answerRetryEngine(answer: RetryEngineChoice | null, remember: boolean): void {
  if (!pending) return;
  const asked = pending;
  pending = null;
  if (answer !== null && remember) setRetryEngineChoice(answer);
  tell(askListeners);
  asked.resolve(answer);
}

const isOpen = () => pending !== null;
const isImage = () => pending?.kind === "image";

export function useRetryAskOpen(): boolean {
  return useSyncExternalStore(subscribeAsk, isOpen);
}

export function useRetryAskIsImage(): boolean {
  return useSyncExternalStore(subscribeAsk, isImage);
}

/** The thread view's retry-engine slot, filled from this store. */
export const retryEngineSlot = {
  choice: getRetryEngineChoice,
  ask: (kind: RetryAskKind) => askRetryEngine(kind),
};
