// A test page: the device promotion dialog over the page's local storage, on a clock and a linked test taken
// from the address (?now=MS&linked=0|1&signedIn=0|1&blocked=0|1). "Unblock" plays the home view letting
// the dialog through once the first-name prompt is answered; "Show me how" lands in `window.__promo`.

import { useState } from "react";
import { createDevicePromo } from "@/sync/device-promo";
import { devicePromoDialogWith } from "@/ui/home/device-promo-dialog";
import "@/styles.css";
import { mountTestPage } from "./mount-page";

const params = new URLSearchParams(location.search);
const now = Number(params.get("now") ?? Date.now());
const control = { showMe: 0 };
(window as unknown as { __promo: typeof control }).__promo = control;

const promo = createDevicePromo({ now: () => now });
// As the app shell does once per page load, before the home view asks.
promo.load();
const DevicePromoDialog = devicePromoDialogWith({ promo, now: () => now, linked: () => params.get("linked") === "1" });

function Page() {
  const [blocked, setBlocked] = useState(params.get("blocked") === "1");
  return (
    <main className="grid h-svh place-items-center">
      <button type="button" className="rounded border px-3 py-1 text-sm" onClick={() => setBlocked(false)}>
        Unblock
      </button>
      <DevicePromoDialog signedIn={params.get("signedIn") !== "0"} blocked={blocked} onShowMe={() => (control.showMe += 1)} />
    </main>
  );
}

mountTestPage(<Page />, { strict: true });
