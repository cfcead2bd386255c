// The desktop keyring's prompts that window tests raise on a private bus of their own.
import { readdirSync, readFileSync } from "node:fs";

/** Prompter processes started for the bus at `busAddress` (by its own service activation). */
export function prompters(busAddress: string): number[] {
  const found: number[] = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (!readFileSync(`/proc/${entry}/comm`, "utf8").startsWith("gcr-prompter")) continue;
      if (readFileSync(`/proc/${entry}/environ`, "latin1").includes(busAddress)) found.push(Number(entry));
    } catch {}
  }
  return found;
}
