// The invitation to link the phone, shown on the home view at most once per run of the page and only when
// the stored cadence allows it. Opening it counts as a showing, whatever the user then picks.

import { useEffect, useRef, useState, type ComponentType } from "react";
import { ImageIcon, LockIcon, MapPinIcon, SparklesIcon } from "lucide-react";
import { pageDevicePromo, shouldShowDevicePromo, type DevicePromo } from "@/sync/device-promo";
import { storedTrust } from "@/sync/trust-store";
import { Button } from "@/kit/button";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/kit/dialog";
import type { DevicePromoProps } from "./home-services";

const BENEFITS = [
  { icon: SparklesIcon, text: "Get better, smarter responses on your iPhone. This Mac does the heavy lifting." },
  { icon: MapPinIcon, text: "Use Morvo AI when you're on the go." },
  { icon: ImageIcon, text: "Make images from your phone." },
  { icon: LockIcon, text: "Your chats stay end-to-end encrypted between your devices." },
];

export interface DevicePromoPieces {
  promo: DevicePromo;
  now(): number;
  /** The trust store holds at least one device. */
  linked(): boolean;
}

export function devicePromoDialogWith({ promo, now, linked }: DevicePromoPieces): ComponentType<DevicePromoProps> {
  return function DevicePromoDialog({ signedIn, blocked, onShowMe }: DevicePromoProps) {
    const [open, setOpen] = useState(false);
    const showMeButton = useRef<HTMLButtonElement>(null);

    useEffect(() => {
      if (blocked || open || promo.shownThisRun()) return;
      if (!shouldShowDevicePromo(promo.load(), { now: now(), linked: linked(), signedIn })) return;
      promo.markShown();
      setOpen(true);
    }, [blocked, signedIn, open]);

    const showMe = () => {
      setOpen(false);
      onShowMe();
    };
    const optOut = () => {
      promo.optOut();
      setOpen(false);
    };

    return (
      <Dialog open={open} onOpenChange={setOpen}>
        <DialogContent
          className="sm:max-w-md"
          onOpenAutoFocus={(event) => {
            // The main answer takes the focus rather than the small opt-out link ahead of it.
            event.preventDefault();
            showMeButton.current?.focus();
          }}
        >
          <DialogHeader>
            <DialogTitle>Take Morvo AI with you</DialogTitle>
            <DialogDescription>Link your iPhone to this Mac.</DialogDescription>
          </DialogHeader>
          <ul className="grid gap-3 text-sm">
            {BENEFITS.map(({ icon: Icon, text }) => (
              <li key={text} className="flex items-start gap-3">
                <Icon className="mt-0.5 size-4 shrink-0 text-primary" aria-hidden />
                <span>{text}</span>
              </li>
            ))}
          </ul>
          <DialogFooter className="items-center sm:justify-between">
            <button type="button" className="text-xs text-muted-foreground underline underline-offset-2 hover:text-foreground" onClick={optOut}>
              Don't show again
            </button>
            <div className="flex flex-col-reverse gap-2 sm:flex-row">
              <Button variant="outline" onClick={() => setOpen(false)}>
                Not now
              </Button>
              <Button ref={showMeButton} onClick={showMe}>
                Show me how
              </Button>
            </div>
          </DialogFooter>
        </DialogContent>
      </Dialog>
    );
  };
}

export const DevicePromoDialog = devicePromoDialogWith({
  promo: pageDevicePromo,
  now: Date.now,
  linked: () => storedTrust().entries().length > 0,
});
