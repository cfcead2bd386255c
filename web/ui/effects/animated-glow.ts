// The "Animated background" preference: read once when the page loads, then held in memory, so every
// glow on screen follows a change at once.

import { useSyncExternalStore } from "react";
import { loadStored, saveStored } from "@/records/storage";

const NAME = "animatedGlow";
let animated = loadStored<unknown>(NAME, true) !== false;
const listeners = new Set<() => void>();

export function getAnimatedGlow(): boolean {
  return animated;
}

export function setAnimatedGlow(value: boolean): void {
  if (value === animated) return;
  animated = value;
  saveStored(NAME, value);
  for (const listener of [...listeners]) listener();
}

export function useAnimatedGlow(): boolean {
  return useSyncExternalStore(
    (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    getAnimatedGlow,
  );
}
