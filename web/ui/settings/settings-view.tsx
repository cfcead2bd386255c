// The "Settings" screen: one column of section cards in a fixed order. Sections whose piece is missing,
// or that need what this page lacks, take their "not available" form or stay hidden.

import { LinkIcon, LeafIcon, MessageSquareIcon } from "lucide-react";
import { useEffect, useRef } from "react";
import type { VuriController } from "@/engine/controller/controller";
import { isDesktopShell } from "@/bridge/host";
import { useAccount } from "@/sync/account-context";
import { AboutSettings } from "./about-settings";
import { AccountSettings } from "./account-settings";
import { AssistantNameField } from "./assistant-name-field";
import { AgentsSection, NativeAppsSection, WebSearchSection } from "./capability-sections";
import { readyFeedback, type MaybeFeedback } from "./feedback-operations";
import { FeedbackReportForm } from "./feedback-report-form";
import { LocalModelSection, OnDeviceModelsSection } from "./local-model-sections";
import { MemorySettings } from "./memory-settings";
import { AppearanceSection, CloudAiSection, CloudFallbackSection, DevicesSection } from "./preference-sections";
import { useSettingsServices } from "./settings-services";
import { SettingsSection } from "./settings-section";
import { SharedPagesList } from "./shared-pages-list";
import { VoiceSettings } from "./voice-settings";

export type SettingsFocusTarget = "memory" | "devices";

export interface SettingsViewProps {
  vuri: VuriController;
  focus?: SettingsFocusTarget | null;
  onFocused?(): void;
}

const FOCUS_IDS: Record<SettingsFocusTarget, string> = { memory: "settings-memory", devices: "settings-devices" };

export function SettingsView({ vuri, focus, onFocused }: SettingsViewProps) {
  const services = useSettingsServices();
  const account = useAccount();
  const column = useRef<HTMLDivElement>(null);
  const feedback = readyFeedback(vuri as MaybeFeedback);
  const speech = services.readAloud?.isReadAloudAvailable() ? services.readAloud : null;

  useEffect(() => {
    if (!focus) return;
    column.current?.querySelector(`#${FOCUS_IDS[focus]}`)?.scrollIntoView({ block: "start" });
    onFocused?.();
  }, [focus, onFocused]);

  return (
    <div data-slot="settings-view" className="min-h-0 flex-1 overflow-y-auto">
      <div ref={column} className="mx-auto grid max-w-[42rem] gap-4 px-4 py-6">
        <h1 className="text-xl font-semibold">Settings</h1>
        <SettingsSection icon={LeafIcon} title="Assistant" description="Give your assistant a name, or leave it blank. The name is saved to your account.">
          <AssistantNameField />
        </SettingsSection>
        <LocalModelSection vuri={vuri} />
        {isDesktopShell() && <OnDeviceModelsSection vuri={vuri} DownloadCard={services.ModelDownloadCard} />}
        <WebSearchSection vuri={vuri} webSearch={services.webSearch} />
        <NativeAppsSection vuri={vuri} />
        <AgentsSection vuri={vuri} getStatus={services.getAgentCliStatus} />
        <MemorySettings vuri={vuri} id={FOCUS_IDS.memory} />
        <DevicesSection vuri={vuri} DevicesPanel={services.DevicesPanel} id={FOCUS_IDS.devices} />
        {feedback && (
          <SettingsSection
            icon={LinkIcon}
            title="Shared pages"
            description="Chats and answers you published as web pages. Anyone with a link can read it until you stop sharing."
          >
            <SharedPagesList feedback={feedback} cloudUrl={vuri.settings.cloudUrl} />
          </SettingsSection>
        )}
        <AppearanceSection />
        {speech && <VoiceSettings speech={speech} />}
        <CloudAiSection retryEngine={services.retryEngine} />
        <CloudFallbackSection vuri={vuri} />
        {feedback && services.reports && (
          <SettingsSection
            icon={MessageSquareIcon}
            title="Provide feedback"
            description="Report a bug, suggest an improvement or ask for a feature. Nothing from your chats is attached."
          >
            <FeedbackReportForm feedback={feedback} rules={services.reports} />
          </SettingsSection>
        )}
        {account.enabled && account.signedIn && <AccountSettings />}
        <AboutSettings />
      </div>
    </div>
  );
}
