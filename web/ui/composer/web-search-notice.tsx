import { WEB_SEARCH_NOTICE } from "@/engine/controller/capability-notices";
import { Button } from "@/kit/button";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/kit/dialog";
import type { SettingsSetter } from "./web-search";

/** Asks before web search is first turned on; accepting turns it on and remembers the consent. */
export function WebSearchNotice({ open, onClose, setSettings }: { open: boolean; onClose(): void; setSettings: SettingsSetter }) {
  const accept = () => {
    setSettings((current) => ({ ...current, webSearch: true, webSearchNoticeAccepted: true }));
    onClose();
  };
  return (
    <Dialog open={open} onOpenChange={(next) => (next ? null : onClose())}>
      <DialogContent>
        <DialogHeader>
          <DialogTitle>Turn on web search?</DialogTitle>
          <DialogDescription>{WEB_SEARCH_NOTICE}</DialogDescription>
        </DialogHeader>
        <DialogFooter>
          <Button variant="outline" onClick={onClose}>
            Cancel
          </Button>
          <Button onClick={accept}>Turn on</Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
