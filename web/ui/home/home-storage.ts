import { pageStorage } from "@/records/storage";

// The home view's own small memories in the page's store, under plain keys (not the controller's prefix).
// A failing read counts as nothing stored and a failing write is ignored: both only cost a prefill or
// a second question.

export const NAME_ASKED_KEY = "vuri.nameAsked";
export const BRIEF_LOCATION_KEY = "vuri.briefLocation";
export const BRIEF_TOPICS_KEY = "vuri.briefTopics";

export function readHomeValue(key: string): string | null {
  try {
    return pageStorage()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function writeHomeValue(key: string, value: string): void {
  try {
    pageStorage()?.setItem(key, value);
  } catch {
    // Storage blocked or full: the value is simply not remembered.
  }
}

export const nameWasAsked = () => readHomeValue(NAME_ASKED_KEY) === "1";
export const markNameAsked = () => writeHomeValue(NAME_ASKED_KEY, "1");
