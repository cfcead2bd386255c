// How often a Mac that was never linked invites the user to link the phone: only after a few launches over a
// few days, at most three times with growing gaps, never once the user opts out or a device is linked. The
// record that counts launches and showings is kept in local storage; the clock and the store are parameters.

import { loadStored, saveStored, type KeyValueStore } from "@/records/storage";

export const DEVICE_PROMO_NAME = "devicePromo";

export const DAY_MS = 86_400_000;
export const MIN_LAUNCHES = 3;
export const MIN_DAYS = 3;
/** The wait after the first and after the second showing; there is one showing more than there are gaps. */
export const SHOW_GAPS_DAYS = [14, 30] as const;
export const MAX_SHOWINGS = SHOW_GAPS_DAYS.length + 1;

export interface DevicePromoState {
  firstLaunchAt: number;
  launches: number;
  shown: number;
  lastShownAt?: number;
  optedOut?: boolean;
}

export interface PromoCircumstances {
  now: number;
  /** The trust store holds at least one device. */
  linked: boolean;
  signedIn: boolean;
}

const isNumber = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);

export function shouldShowDevicePromo(state: DevicePromoState | null | undefined, { now, linked, signedIn }: PromoCircumstances): boolean {
  if (!state || state.optedOut || !signedIn || linked) return false;
  if (state.shown >= MAX_SHOWINGS || state.launches < MIN_LAUNCHES) return false;
  if (now - state.firstLaunchAt < MIN_DAYS * DAY_MS) return false;
  if (state.shown > 0) {
    const gapDays = SHOW_GAPS_DAYS[state.shown - 1];
    if (gapDays === undefined || !isNumber(state.lastShownAt)) return false;
    if (now - state.lastShownAt < gapDays * DAY_MS) return false;
  }
  return true;
}

/** The stored record with this launch counted; anything without a numeric first launch starts afresh. */
export function countLaunch(stored: unknown, now: number): DevicePromoState {
  const record = stored as Partial<DevicePromoState> | null;
  const usable = record !== null && typeof record === "object" && !Array.isArray(record) && isNumber(record.firstLaunchAt);
  const base: Partial<DevicePromoState> = usable ? record : { firstLaunchAt: now, launches: 0, shown: 0 };
  return {
    ...base,
    firstLaunchAt: base.firstLaunchAt as number,
    launches: (isNumber(base.launches) ? base.launches : 0) + 1,
    shown: isNumber(base.shown) ? base.shown : 0,
  };
}

export interface DevicePromo {
  /** On the first call of the page's life: read the record, count this launch and store it. */
  load(): DevicePromoState;
  markShown(): void;
  optOut(): void;
  /** The dialog already showed in this run of the page. */
  shownThisRun(): boolean;
}

export function createDevicePromo(options: { now?: () => number; storage?: KeyValueStore } = {}): DevicePromo {
  const now = options.now ?? Date.now;
  let state: DevicePromoState | null = null;
  let shownInRun = false;
  // A write that fails keeps the change for this run; the next launch then counts from the older record.
  const store = (next: DevicePromoState) => {
    state = next;
    saveStored(DEVICE_PROMO_NAME, next, options.storage);
  };
  const load = () => {
    if (!state) store(countLaunch(loadStored<unknown>(DEVICE_PROMO_NAME, null, options.storage), now()));
    return state as DevicePromoState;
  };
  return {
    load,
    markShown() {
      shownInRun = true;
      const current = load();
      store({ ...current, shown: current.shown + 1, lastShownAt: now() });
    },
    optOut() {
      store({ ...load(), optedOut: true });
    },
    shownThisRun: () => shownInRun,
  };
}

const pagePromo = createDevicePromo();

export const loadDevicePromoState = (): DevicePromoState => pagePromo.load();
export const markDevicePromoShown = (): void => pagePromo.markShown();
export const optOutDevicePromo = (): void => pagePromo.optOut();
export const devicePromoShownThisRun = (): boolean => pagePromo.shownThisRun();
export const pageDevicePromo: DevicePromo = pagePromo;
