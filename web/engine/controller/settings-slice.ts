// What the user sets: the settings record, the remembered facts and the apps connected to turns.

import type { Settings } from "./controller-types";
import { apply, type Slice, type SliceContext, type Updater } from "./slice";
import type { MemoryFact } from "@/engine/prompts/memory-facts";

export function settingsSlice(ctx: SliceContext) {
  const operations = {
    setSettings: (value: Updater<Settings>): void => ctx.update((s) => ({ settings: apply(value, s.settings) })),

    setMemory: (value: Updater<MemoryFact[]>): void => ctx.update((s) => ({ memory: apply(value, s.memory) })),

    setConnectedApps: (ids: readonly string[]): void => ctx.commit({ connectedApps: [...ids] }),
  };
  return { operations } satisfies Slice<typeof operations>;
}
