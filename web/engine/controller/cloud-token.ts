// The cloud access token lives in the keychain, never in the page's storage. The controller keeps it in its
// settings in memory so callers read it as before; this module reads it once and writes it back, one write
// at a time, the last value winning.

import { invoke, isDesktopShell } from "@/bridge/host";
import type { Settings } from "@/records/controller-types";

export const CLOUD_TOKEN_ITEM = "cloud-token";

/** Where the token is kept between launches. */
export interface TokenVault {
  read(): Promise<string | null>;
  write(value: string): Promise<void>;
}

/** The desktop shell's keychain; outside it the token stays in memory only. */
export function keychainVault(): TokenVault | null {
  if (!isDesktopShell()) return null;
  return {
    read: () => invoke<string | null>("secret_get", { name: CLOUD_TOKEN_ITEM }),
    write: async (value) => {
      await invoke<null>("secret_set", { name: CLOUD_TOKEN_ITEM, value });
    },
  };
}

/** The settings record as it may be written to the page's storage. */
export function withoutToken(settings: Settings): Omit<Settings, "cloudToken"> {
  const { cloudToken: _kept, ...rest } = settings;
  return rest;
}

/** The token kept in the vault, or "" when there is none or it cannot be read. */
export async function readCloudToken(vault: TokenVault | null, warn: (message: string, error: unknown) => void): Promise<string> {
  if (!vault) return "";
  try {
    const value = await vault.read();
    return typeof value === "string" ? value : "";
  } catch (error) {
    warn("The access token could not be read from the keychain", error);
    return "";
  }
}

/**
 * Writes values one at a time. Keystrokes arrive faster than the keychain answers, so while a write runs
 * only the newest value waits; it follows once the running one ends, and older values are dropped.
 */
export function serialWriter(vault: TokenVault, warn: (message: string, error: unknown) => void) {
  let running: Promise<void> | null = null;
  let waiting: { value: string } | null = null;
  const run = (value: string): Promise<void> =>
    vault.write(value).then(
      () => undefined,
      (error) => warn("The access token could not be saved to the keychain", error),
    );
  const drain = async () => {
    while (waiting) {
      const next = waiting.value;
      waiting = null;
      await run(next);
    }
    running = null;
  };
  return {
    write(value: string): void {
      waiting = { value };
      if (!running) running = drain();
    },
    /** Settles once nothing is waiting or running. */
    idle: (): Promise<void> => running ?? Promise.resolve(),
  };
}
