// "Add a device": the code this Mac shows, as a QR code and a link, and the check of the device that joined.

import { QRCodeSVG } from "qrcode.react";
import { Button } from "@/kit/button";
import type { PairingOfferState } from "./use-pairing-offer";

const QR_SIZE = 132;

export function AddDevice({ pairing, busy, run }: { pairing: PairingOfferState; busy: boolean; run(action: () => Promise<void>): Promise<void> }) {
  const { offer } = pairing;
  return (
    <div className="grid gap-3" data-testid="add-device">
      <h3 className="text-sm font-medium">Add a device</h3>
      {!offer && (
        <div className="flex flex-wrap items-center gap-3">
          <Button size="sm" disabled={busy} onClick={() => void run(pairing.show)}>
            Show a code
          </Button>
          {pairing.added && <p className="text-sm">Added. Chats will appear on it shortly.</p>}
        </div>
      )}
      {offer && !offer.joined && (
        <div className="grid gap-3">
          <p className="text-sm text-muted-foreground">
            On the other device, open Settings → Devices and recovery and scan this, or copy the link into “Join with a code”. Valid for 10 minutes.
          </p>
          <div className="w-fit rounded-lg bg-white p-3" data-testid="pairing-qr">
            <QRCodeSVG value={offer.qr} size={QR_SIZE} bgColor="#ffffff" fgColor="#000000" />
          </div>
          <div className="flex gap-2">
            <Button size="sm" variant="outline" onClick={() => void run(() => navigator.clipboard.writeText(offer.qr))}>
              Copy link
            </Button>
            <Button size="sm" variant="ghost" onClick={pairing.close}>
              Cancel
            </Button>
          </div>
        </div>
      )}
      {offer?.joined && (
        <div className="grid gap-3">
          <p className="text-sm" data-testid="joined-device">
            “{offer.joined.name || "A device"}” wants to join. Check that it shows <b className="font-mono font-bold">{offer.joined.fingerprint}</b>.
          </p>
          <div className="flex gap-2">
            <Button size="sm" disabled={busy} onClick={() => void run(pairing.approve)}>
              It matches, add it
            </Button>
            <Button size="sm" variant="outline" onClick={pairing.close}>
              Not mine
            </Button>
          </div>
        </div>
      )}
    </div>
  );
}
