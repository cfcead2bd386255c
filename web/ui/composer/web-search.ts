// Turning web search on asks once for the user's consent to the notice; turning it off never does.

import type { Settings } from "@/records/controller-types";

export type SettingsSetter = (update: (settings: Settings) => Settings) => void;

/** True when the web-search notice must be shown first; otherwise the choice is stored. */
export function requestWebSearch(settings: Settings, setSettings: SettingsSetter, on: boolean): boolean {
  if (on && !settings.webSearchNoticeAccepted) return true;
  setSettings((current) => ({ ...current, webSearch: on }));
  return false;
}

export function webSearchActive(settings: Settings): boolean {
  return settings.webSearch && settings.webSearchNoticeAccepted && settings.cloudUrl !== "";
}
