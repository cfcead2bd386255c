// Where to get help, the legal pages and the version, which comes from the host's packaged configuration.

import { ExternalLinkIcon, InfoIcon } from "lucide-react";
import { toast } from "sonner";
import { openExternal } from "@/bridge/open-external";
import { PRIVACY_URL, SUPPORT_URL, TERMS_URL } from "@/ui/sign-in/sign-in-links";
import { SettingsSection } from "./settings-section";
import { onThisComputer } from "@/kit/platform-words";

declare const __APP_VERSION__: string;
export const APP_VERSION = __APP_VERSION__;

const LINKS = [
  { label: "Help and support", url: SUPPORT_URL },
  { label: "Privacy Policy", url: PRIVACY_URL },
  { label: "Terms of Service", url: TERMS_URL },
];

export function AboutSettings() {
  const open = (url: string) => openExternal(url).catch((error: unknown) => toast.error(typeof error === "string" ? error : "The link could not be opened."));
  return (
    <SettingsSection icon={InfoIcon} title="About" description={onThisComputer("Morvo AI for Mac.")}>
      <div className="grid divide-y rounded-lg border text-sm">
        {LINKS.map(({ label, url }) => (
          <button key={label} type="button" onClick={() => void open(url)} className="flex items-center justify-between px-3 py-2 text-left outline-none hover:bg-accent focus-visible:bg-accent">
            {label}
            <ExternalLinkIcon className="size-4 text-muted-foreground" />
          </button>
        ))}
        <div className="flex items-center justify-between px-3 py-2">
          Version
          <span className="select-text tabular-nums">{APP_VERSION}</span>
        </div>
      </div>
    </SettingsSection>
  );
}
