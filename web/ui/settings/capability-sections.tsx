// The switches that let the assistant reach beyond the chat: web search, Calendar/Mail/Notes and the two
// agents. Each shows its notice the first time it is turned on.

import { GlobeIcon, SmartphoneIcon } from "lucide-react";
import { useEffect, useState } from "react";
import type { VuriController } from "@/engine/controller/controller";
import { assistantNameOr } from "@/engine/prompts/assistant-name";
import type { AgentCliStatus } from "@/engine/tools/agent-cli";
import { AgentNoticeDialog, NativeAppsNoticeDialog } from "./notice-dialogs";
import { requestAgent, requestNativeApps, type AgentKind } from "./settings-rules";
import type { SettingsServices } from "./settings-services";
import { SettingsSection, SwitchRow } from "./settings-section";
import { onThisComputer } from "@/kit/platform-words";

const Code = ({ children }: { children: string }) => <code className="rounded bg-muted px-1 py-0.5 font-mono text-[0.85em]">{children}</code>;

export function WebSearchSection({ vuri, webSearch }: { vuri: VuriController; webSearch: SettingsServices["webSearch"] }) {
  const [asking, setAsking] = useState(false);
  const { settings, setSettings } = vuri;
  const hasCloud = settings.cloudUrl !== "";
  const Notice = webSearch?.WebSearchNoticeDialog;
  return (
    <SettingsSection icon={GlobeIcon} title="Web search" description={hasCloud ? "Only the search text is sent." : "Needs the cloud URL below."}>
      <SwitchRow
        id="web-search"
        label={`Let ${assistantNameOr(vuri.assistantName, "the assistant")} search the web`}
        checked={settings.webSearch === true}
        disabled={!hasCloud || !webSearch}
        onCheckedChange={(on) => webSearch && setAsking(webSearch.requestWebSearch(settings, setSettings, on))}
      />
      {Notice && <Notice open={asking} onOpenChange={setAsking} settings={settings} setSettings={setSettings} />}
    </SettingsSection>
  );
}

export function NativeAppsSection({ vuri }: { vuri: VuriController }) {
  const [asking, setAsking] = useState(false);
  const { settings, setSettings } = vuri;
  return (
    <SettingsSection
      icon={SmartphoneIcon}
      title="Calendar, Mail and Notes"
      description="Ask about your calendar, email and notes, and have the assistant add events, save notes or send email. It always asks before it sends or creates anything."
    >
      <SwitchRow
        id="native-apps"
        label={`Let ${assistantNameOr(vuri.assistantName, "the assistant")} use Calendar, Mail and Notes`}
        checked={settings.nativeApps === true}
        onCheckedChange={(on) => setAsking(requestNativeApps(settings, setSettings, on))}
      />
      <NativeAppsNoticeDialog open={asking} onClose={() => setAsking(false)} setSettings={setSettings} />
    </SettingsSection>
  );
}

export function AgentsSection({ vuri, getStatus }: { vuri: VuriController; getStatus: SettingsServices["getAgentCliStatus"] }) {
  const [asking, setAsking] = useState<AgentKind | null>(null);
  const [status, setStatus] = useState<AgentCliStatus | null>(null);
  const { settings, setSettings } = vuri;
  const browserOn = settings.browserAgent === true;
  const desktopOn = settings.desktopAgent === true;
  // Asked when the section opens and again whenever either switch changes: installing may have happened since.
  useEffect(() => {
    if (!getStatus) return;
    let live = true;
    getStatus().then(
      (answer) => live && setStatus(answer),
      () => {},
    );
    return () => {
      live = false;
    };
  }, [getStatus, browserOn, desktopOn]);

  const request = (kind: AgentKind, on: boolean) => {
    if (requestAgent(kind, settings, setSettings, on)) setAsking(kind);
  };
  return (
    <SettingsSection
      icon={GlobeIcon}
      title={onThisComputer("Browser and Mac apps")}
      description={onThisComputer("Let the assistant open web pages and operate other apps on this Mac. It always asks before it clicks, types or presses a key.")}
    >
      <div className="grid gap-1">
        <SwitchRow id="browser-agent" label="Browse the web (agent-browser)" checked={browserOn} onCheckedChange={(on) => request("browser", on)} />
        {status && !status.browser && (
          <p className="text-xs text-muted-foreground">
            Not installed. Run <Code>npm install -g agent-browser</Code> then <Code>agent-browser install</Code>.
          </p>
        )}
      </div>
      <div className="grid gap-1">
        <SwitchRow id="desktop-agent" label={onThisComputer("Operate Mac apps (agent-desktop)")} checked={desktopOn} onCheckedChange={(on) => request("desktop", on)} />
        {status && !status.desktop && (
          <p className="text-xs text-muted-foreground">
            Not installed. Run <Code>npm install -g agent-desktop</Code>, then allow Morvo AI under System Settings &gt; Privacy &amp; Security &gt; Accessibility.
          </p>
        )}
      </div>
      <AgentNoticeDialog kind={asking} onClose={() => setAsking(null)} setSettings={setSettings} />
    </SettingsSection>
  );
}
