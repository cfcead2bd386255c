// The local model (server address, model, speculative decoding) and, in the desktop shell, the models
// downloaded to this Mac.

import { CpuIcon, DownloadIcon } from "lucide-react";
import type { VuriController } from "@/engine/controller/controller";
import { catalogEntry } from "@/models/catalog";
import { chooseChatRoute } from "@/models/routing";
import { Input } from "@/kit/input";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "@/kit/select";
import { localModelOptions, SPECULATIVE_MODEL } from "./settings-rules";
import type { SettingsServices } from "./settings-services";
import { FieldRow, SettingsSection, SwitchRow } from "./settings-section";

export const IMAGE_MODEL = "flux2-klein-4b";

function routeText(vuri: VuriController): string {
  const route = chooseChatRoute(vuri.device);
  return route.kind === "cloud" ? "cloud" : `${route.model} (${route.strategy})`;
}

export function LocalModelSection({ vuri }: { vuri: VuriController }) {
  const { settings, setSettings, localChatModel, device } = vuri;
  return (
    <SettingsSection icon={CpuIcon} title="Local model" description={`This Mac: ${device.memoryGB} GB · route: ${routeText(vuri)}`}>
      <FieldRow id="llama-url" label="llama-server URL">
        <Input id="llama-url" spellCheck={false} value={settings.localBaseUrl} onChange={(event) => setSettings((s) => ({ ...s, localBaseUrl: event.target.value }))} />
      </FieldRow>
      <FieldRow id="local-model" label="Model">
        <Select value={localChatModel} onValueChange={(modelName) => setSettings((s) => ({ ...s, modelName }))}>
          <SelectTrigger id="local-model" className="w-full">
            <SelectValue />
          </SelectTrigger>
          <SelectContent>
            {localModelOptions(device.memoryGB, localChatModel).map((entry) => (
              <SelectItem key={entry.id} value={entry.id}>
                {entry.displayName}
              </SelectItem>
            ))}
          </SelectContent>
        </Select>
      </FieldRow>
      <SwitchRow
        id="speculative"
        label="Speculative decoding"
        help="Use NVIDIA's official DFlash drafter for faster Nemotron responses. Adds about 0.7 GB and applies on the next local request."
        checked={settings.speculativeDecoding}
        disabled={localChatModel !== SPECULATIVE_MODEL}
        onCheckedChange={(speculativeDecoding) => setSettings((s) => ({ ...s, speculativeDecoding }))}
      />
    </SettingsSection>
  );
}

export function OnDeviceModelsSection({ vuri, DownloadCard }: { vuri: VuriController; DownloadCard: SettingsServices["ModelDownloadCard"] }) {
  return (
    <SettingsSection icon={DownloadIcon} title="On-device models" description="Downloaded once from Hugging Face, then they work without a connection.">
      {[vuri.localChatModel, IMAGE_MODEL].map((id) => {
        const entry = catalogEntry(id);
        return (
          <div key={id} data-slot="on-device-model" className="grid gap-2">
            <p className="text-sm">
              {entry?.displayName ?? id}
              <span className="text-muted-foreground"> · {entry?.capabilities.imageGen ? "images" : "chat"}</span>
            </p>
            {DownloadCard && <DownloadCard modelId={id} />}
          </div>
        );
      })}
    </SettingsSection>
  );
}
