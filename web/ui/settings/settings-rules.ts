// The small rules the settings screen owns: switches that show a notice the first time they are turned
// on, the sync line, the address of a shared page and the local models offered.

import type { Settings } from "@/records/controller-types";
import type { SyncStatus } from "@/engine/controller/store-types";
import { listChatModels, type ModelEntry } from "@/models/catalog";
import { onThisComputer } from "@/kit/platform-words";

type SetSettings = (value: Settings | ((current: Settings) => Settings)) => void;
type FlagName = "webSearch" | "nativeApps" | "browserAgent" | "desktopAgent";
type NoticeFlagName = `${FlagName}NoticeAccepted`;

/**
 * Turning a capability on before its notice was accepted stores nothing and answers true: the caller shows
 * the notice, whose "Turn on" stores both. Turning off, or on once accepted, is stored at once.
 */
export function requestWithNotice(flag: FlagName, settings: Settings, setSettings: SetSettings, on: boolean): boolean {
  const accepted: NoticeFlagName = `${flag}NoticeAccepted`;
  if (on && !settings[accepted]) return true;
  setSettings((current) => ({ ...current, [flag]: on }));
  return false;
}

/** The notice's "Turn on": the switch and its notice flag together. */
export function acceptNotice(flag: FlagName, setSettings: SetSettings): void {
  setSettings((current) => ({ ...current, [flag]: true, [`${flag}NoticeAccepted`]: true }));
}

export const requestNativeApps = (settings: Settings, setSettings: SetSettings, on: boolean): boolean =>
  requestWithNotice("nativeApps", settings, setSettings, on);

export type AgentKind = "browser" | "desktop";
export const agentFlag = (kind: AgentKind): "browserAgent" | "desktopAgent" => (kind === "browser" ? "browserAgent" : "desktopAgent");

export const requestAgent = (kind: AgentKind, settings: Settings, setSettings: SetSettings, on: boolean): boolean =>
  requestWithNotice(agentFlag(kind), settings, setSettings, on);

export function syncStatusText(status: SyncStatus, offline = false): string {
  if (status === "off") return onThisComputer("off (sign in, add the cloud URL and use the Mac app, not the browser preview)");
  if (offline) return "offline, trying again";
  if (status === "syncing") return "syncing…";
  if (status === "synced") return "up to date, encrypted so only your devices can read your chats";
  return `problem: ${status.error}`;
}

/** The cloud's base address: the chat address without a final "/chat" (or "/chat/"), then without a final "/". */
export function shareLink(cloudUrl: string, token: string): string {
  const base = cloudUrl.replace(/\/chat\/?$/, "").replace(/\/$/, "");
  return `${base}/s/${token}`;
}

export const SPECULATIVE_MODEL = "nemotron-3.5-bolt-e4b";

/** The llama-server chat models this Mac can run, and the current one even when it would not fit. */
export function localModelOptions(memoryGB: number, current: string): ModelEntry[] {
  return listChatModels().filter((entry) => entry.runtime === "llama-server" && (memoryGB >= 16 || entry.id === current));
}
