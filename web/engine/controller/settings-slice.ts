// What the user sets: the settings record, the remembered facts and the apps connected to turns. The access
// token in the record is mirrored to the keychain whenever it changes.

import { serialWriter } from "./cloud-token";
import type { Settings } from "@/records/controller-types";
import { apply, type Slice, type SliceContext, type Updater } from "./slice";
import type { MemoryFact } from "@/engine/prompts/memory-facts";

/** legacyToken: a token the stored record still held from before it moved to the keychain. */
export function settingsSlice(ctx: SliceContext, { legacyToken }: { legacyToken: string }) {
  const vault = ctx.deps.tokenVault ?? null;
  const writer = vault ? serialWriter(vault, ctx.deps.warn) : null;

  const operations = {
    setSettings: (value: Updater<Settings>): void => ctx.update((s) => ({ settings: apply(value, s.settings) })),

    setMemory: (value: Updater<MemoryFact[]>): void => ctx.update((s) => ({ memory: apply(value, s.memory) })),

    setConnectedApps: (ids: readonly string[]): void => ctx.commit({ connectedApps: [...ids] }),
  };
  return {
    operations,
    start: () => {
      if (legacyToken !== "" && legacyToken !== (ctx.deps.cloudToken ?? "")) writer?.write(legacyToken);
    },
    react: (previous) => {
      const token = ctx.state().settings.cloudToken;
      if (previous && previous.settings.cloudToken !== token) writer?.write(token);
    },
  } satisfies Slice<typeof operations>;
}
