// Devices and recovery, appearance, cloud AI and the cloud fallback: the sections whose values other parts
// of the application own.

import { CloudIcon, SmartphoneIcon, SparklesIcon } from "lucide-react";
import type { VuriController } from "@/engine/controller/controller";
import { cloudAiDisclosure, requireCloudConsent, revokeCloudConsent, useCloudConsent } from "@/engine/controller/consent";
import { setAnimatedGlow, useAnimatedGlow } from "@/ui/effects/animated-glow";
import { Button } from "@/kit/button";
import { Input } from "@/kit/input";
import { Label } from "@/kit/label";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "@/kit/select";
import { mergeClassNames } from "@/kit/utils";
import { useTheme, type Theme } from "@/kit/theme";
import { syncStatusText } from "./settings-rules";
import type { RetryEngine, SettingsServices } from "./settings-services";
import { FieldRow, SettingsSection, SwitchRow } from "./settings-section";
import { deviceWord, onThisComputer } from "@/kit/platform-words";
import { useAccount } from "@/sync/account-context";

export function DevicesSection({ vuri, DevicesPanel, id }: { vuri: VuriController; DevicesPanel: SettingsServices["DevicesPanel"]; id?: string }) {
  const { settings, setSettings } = vuri;
  return (
    <SettingsSection id={id} icon={SmartphoneIcon} title="Devices and recovery" description={onThisComputer("Link your phone or another Mac. Only devices you confirm can read your chats.")}>
      {DevicesPanel && <DevicesPanel cloudUrl={settings.cloudUrl} />}
      <SwitchRow
        id="answer-handoffs"
        className="border-t pt-4"
        label="Answer requests from your iPhone"
        help={onThisComputer("Your iPhone can hand chats and images to this Mac while Morvo AI is open here. They stay end to end encrypted.")}
        checked={settings.answerHandoffs !== false}
        onCheckedChange={(answerHandoffs) => setSettings((s) => ({ ...s, answerHandoffs }))}
      />
    </SettingsSection>
  );
}

const THEMES: Theme[] = ["system", "light", "dark"];

export function AppearanceSection() {
  const { theme, setTheme } = useTheme();
  const glow = useAnimatedGlow();
  return (
    <SettingsSection icon={SparklesIcon} title="Appearance" description="Only affects this device.">
      <div className="flex items-start justify-between gap-4">
        <div className="grid gap-1">
          <Label id="theme-label">Theme</Label>
          <p className="text-xs text-muted-foreground">{onThisComputer("System follows your Mac's light or dark setting.")}</p>
        </div>
        <div role="radiogroup" aria-labelledby="theme-label" aria-label="Theme" className="flex gap-1">
          {THEMES.map((value) => (
            <button
              key={value}
              type="button"
              role="radio"
              aria-checked={theme === value}
              onClick={() => setTheme(value)}
              className={mergeClassNames(
                "rounded-full border px-3 py-1 text-sm capitalize outline-none focus-visible:ring-[3px] focus-visible:ring-ring/50",
                theme === value && "bg-primary text-primary-foreground",
              )}
            >
              {value}
            </button>
          ))}
        </div>
      </div>
      <SwitchRow
        id="animated-glow"
        label="Animated background"
        help="A soft glow along the top and bottom edges that slowly drifts through colors."
        checked={glow}
        onCheckedChange={setAnimatedGlow}
      />
    </SettingsSection>
  );
}

const ASK = "ask";

function RetryEngineRow({ store }: { store: NonNullable<SettingsServices["retryEngine"]> }) {
  const choice = store.useRetryEngineChoice();
  return (
    <FieldRow id="retry-engine" label="When retrying a reply">
      <Select value={choice ?? ASK} onValueChange={(value) => store.setRetryEngineChoice(value === ASK ? null : (value as RetryEngine))}>
        <SelectTrigger id="retry-engine" className="w-full">
          <SelectValue />
        </SelectTrigger>
        <SelectContent>
          <SelectItem value={ASK}>Ask me</SelectItem>
          <SelectItem value="cloud">Use cloud model</SelectItem>
          <SelectItem value="local">Use local model</SelectItem>
        </SelectContent>
      </Select>
    </FieldRow>
  );
}

export function CloudAiSection({ retryEngine }: { retryEngine: SettingsServices["retryEngine"] }) {
  const consented = useCloudConsent();
  return (
    <SettingsSection icon={CloudIcon} title="Cloud AI" description="Cloud chats and scheduled items are answered by AI models from other companies.">
      <SwitchRow
        id="cloud-consent"
        label="Share with cloud AI"
        help={cloudAiDisclosure(deviceWord())}
        checked={consented}
        onCheckedChange={(on) => (on ? void requireCloudConsent() : revokeCloudConsent())}
      />
      {retryEngine && <RetryEngineRow store={retryEngine} />}
    </SettingsSection>
  );
}

export function CloudFallbackSection({ vuri }: { vuri: VuriController }) {
  const { settings, setSettings } = vuri;
  const account = useAccount();
  return (
    <SettingsSection icon={CloudIcon} title="Cloud fallback" description="Used when a request needs more than the on-device model.">
      <FieldRow id="cloud-url" label="Cloud chat URL">
        <Input id="cloud-url" spellCheck={false} value={settings.cloudUrl} onChange={(event) => setSettings((s) => ({ ...s, cloudUrl: event.target.value }))} />
      </FieldRow>
      <FieldRow id="cloud-token" label="Access token">
        <Input id="cloud-token" type="password" autoComplete="off" value={settings.cloudToken} onChange={(event) => setSettings((s) => ({ ...s, cloudToken: event.target.value }))} />
      </FieldRow>
      <div className="flex flex-wrap items-center gap-2">
        <p className="text-sm text-muted-foreground">Sync between your devices: {syncStatusText(vuri.syncStatus, account.offline)}</p>
        {typeof vuri.syncStatus === "object" && (
          <Button size="sm" variant="outline" onClick={() => void vuri.syncNow()}>
            Try again
          </Button>
        )}
      </div>
    </SettingsSection>
  );
}
