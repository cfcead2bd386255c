// The notices shown the first time Calendar, Mail and Notes or an agent is switched on. "Turn on" stores
// the switch and its notice flag together; every other way out stores nothing.

import type { Settings } from "@/records/controller-types";
import { BROWSER_AGENT_NOTICE, DESKTOP_AGENT_NOTICE, NATIVE_APPS_NOTICE } from "@/engine/controller/capability-notices";
import { Button } from "@/kit/button";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/kit/dialog";
import { acceptNotice, agentFlag, type AgentKind } from "./settings-rules";

type SetSettings = (value: Settings | ((current: Settings) => Settings)) => void;

function NoticeDialog({ open, title, text, onClose, onTurnOn }: { open: boolean; title: string; text: string; onClose(): void; onTurnOn(): void }) {
  return (
    <Dialog open={open} onOpenChange={(next) => !next && onClose()}>
      <DialogContent>
        <DialogHeader>
          <DialogTitle>{title}</DialogTitle>
          <DialogDescription>{text}</DialogDescription>
        </DialogHeader>
        <DialogFooter>
          <Button variant="outline" onClick={onClose}>
            Cancel
          </Button>
          <Button
            onClick={() => {
              onTurnOn();
              onClose();
            }}
          >
            Turn on
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

export function NativeAppsNoticeDialog({ open, onClose, setSettings }: { open: boolean; onClose(): void; setSettings: SetSettings }) {
  return (
    <NoticeDialog
      open={open}
      title="Let the assistant use Calendar, Mail and Notes?"
      text={`${NATIVE_APPS_NOTICE} macOS will ask you to allow each app the first time.`}
      onClose={onClose}
      onTurnOn={() => acceptNotice("nativeApps", setSettings)}
    />
  );
}

const AGENT_NOTICES: Record<AgentKind, { title: string; text: string }> = {
  browser: { title: "Let the assistant use a web browser?", text: BROWSER_AGENT_NOTICE },
  desktop: { title: "Let the assistant operate other Mac apps?", text: DESKTOP_AGENT_NOTICE },
};

export function AgentNoticeDialog({ kind, onClose, setSettings }: { kind: AgentKind | null; onClose(): void; setSettings: SetSettings }) {
  const notice = AGENT_NOTICES[kind ?? "browser"];
  return (
    <NoticeDialog
      open={kind !== null}
      title={notice.title}
      text={notice.text}
      onClose={onClose}
      onTurnOn={() => kind && acceptNotice(agentFlag(kind), setSettings)}
    />
  );
}
