// What the settings screen takes from pieces built elsewhere. Every member is optional: the shell fills each
// one as its owner lands, and a section whose piece is missing takes its "not available" form.

import { createContext, useContext, type ComponentType } from "react";
import type { Settings } from "@/records/controller-types";
import type { AgentCliStatus } from "@/engine/tools/agent-cli";

export interface SpeechVoice {
  voiceURI: string;
  name: string;
}

/** Reading replies aloud: the voices, the stored preferences and the player. */
export interface ReadAloudService {
  isReadAloudAvailable(): boolean;
  useSpeechVoices(): readonly SpeechVoice[];
  getPreferredVoice(): string;
  setPreferredVoice(value: string): void;
  useAutoReadAloud(): boolean;
  setAutoReadAloud(on: boolean): void;
  readAloud(messageId: string, text: string): void;
}

export interface ReportKind {
  id: string;
  label: string;
  hint: string;
}

export interface ReportRules {
  REPORT_KINDS: readonly ReportKind[];
  /** The trimmed text when it is a sendable report, else nothing. */
  validReportText(text: string): string | undefined;
}

export type RetryEngine = "cloud" | "local";

export interface RetryEngineStore {
  useRetryEngineChoice(): RetryEngine | null;
  setRetryEngineChoice(choice: RetryEngine | null): void;
}

type SetSettings = (value: Settings | ((current: Settings) => Settings)) => void;

export interface WebSearchPieces {
  requestWebSearch(settings: Settings, setSettings: SetSettings, on: boolean): boolean;
  WebSearchNoticeDialog: ComponentType<{ open: boolean; onOpenChange(open: boolean): void; settings: Settings; setSettings: SetSettings }>;
}

export interface SettingsServices {
  DevicesPanel?: ComponentType<{ cloudUrl: string }>;
  readAloud?: ReadAloudService;
  getAgentCliStatus?: () => Promise<AgentCliStatus>;
  reports?: ReportRules;
  retryEngine?: RetryEngineStore;
  webSearch?: WebSearchPieces;
  /** The download card of one model. */
  ModelDownloadCard?: ComponentType<{ modelId: string }>;
}

export const SettingsServicesContext = createContext<SettingsServices>({});

export const useSettingsServices = (): SettingsServices => useContext(SettingsServicesContext);
