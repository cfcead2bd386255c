import { invoke, isDesktopShell } from "@/bridge/host";

/** Which agent programs the host found, and the desktop agent's own status answer. */
export interface AgentCliStatus {
  browser: boolean;
  desktop: boolean;
  /** Absent when the host could not run its query at all. */
  desktopStatus?: string | null;
}

const NOTHING_FOUND: AgentCliStatus = { browser: false, desktop: false };

/**
 * Asks the host which agent programs are installed. Outside the desktop shell, or when the host's query
 * fails, both count as missing, so the settings screen shows the install hints rather than an error.
 */
export async function getAgentCliStatus(): Promise<AgentCliStatus> {
  if (!isDesktopShell()) return { ...NOTHING_FOUND };
  try {
    return await invoke<AgentCliStatus>("agent_cli_status");
  } catch {
    return { ...NOTHING_FOUND };
  }
}
