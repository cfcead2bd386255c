// What the devices panel says before its controls: devices on the account that this Mac doesn't trust, and
// the first steps while it trusts none.

import { Button } from "@/kit/button";
import { openLinkOutside } from "@/kit/external-link";
import { IPHONE_DOWNLOAD_URL, MAKER_SITE_NAME } from "@/ui/sign-in/sign-in-links";

export function unconfirmedDevicesText(count: number): string {
  const counted = count === 1 ? "1 device on your account hasn't been confirmed" : `${count} devices on your account haven't been confirmed`;
  return `${counted} and gets none of your chats. If it's yours, add it below. If you don't recognise it, change your password.`;
}

export function UnconfirmedDevices({ count }: { count: number }) {
  if (count === 0) return null;
  return (
    <p data-testid="unconfirmed-devices" className="rounded-lg border border-amber-500/40 bg-amber-500/10 px-3 py-2 text-sm">
      {unconfirmedDevicesText(count)}
    </p>
  );
}

export function FirstSteps() {
  return (
    <ol aria-label="How to link your iPhone" className="grid list-decimal gap-1 pl-5 text-sm text-muted-foreground">
      <li>
        Get Morvo AI on your iPhone from{" "}
        <Button variant="link" className="h-auto p-0" onClick={() => openLinkOutside(IPHONE_DOWNLOAD_URL)}>
          {MAKER_SITE_NAME}
        </Button>
        .
      </li>
      <li>Click Show a code below, then on your iPhone open Settings → Devices and recovery and scan it.</li>
      <li>Check that both devices show the same code, then confirm here.</li>
    </ol>
  );
}
