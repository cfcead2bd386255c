// Test support: what the stand-in model servers recorded when they started (STANDIN_RECORD), and whether
// a process still runs.
import { readFileSync } from "node:fs";

export interface StartedServer {
  program: string;
  argv: string[];
  pid: number;
}

/** The command lines the stand-ins recorded in `record`, oldest first. */
export function startedServers(record: string): StartedServer[] {
  return readFileSync(record, "utf8").split("\n").filter(Boolean).map((line) => JSON.parse(line) as StartedServer);
}

export function isRunning(pid: number): boolean {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}
