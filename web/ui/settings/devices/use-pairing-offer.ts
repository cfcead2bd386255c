// The code this Mac shows: the open offer, the device that joined it, and the poll that watches for one.

import { useCallback, useEffect, useState } from "react";
import type { DeviceKey } from "@/sync/device-key";
import type { PairingCalls } from "@/sync/pairing-calls";
import { approvePairingDevice, PAIRING_FAILED, PAIRING_POLL_MS, pollPairing, startPairingOffer, type JoinedDevice, type PairingOffer, type Truster } from "@/sync/pairing";

export const OFFER_EXPIRED = "That code expired. Show a new one.";

export interface OpenOffer extends PairingOffer {
  joined: JoinedDevice | null;
}

export interface PairingOfferState {
  offer: OpenOffer | null;
  /** Set once a joined device was approved, until the next code is shown. */
  added: boolean;
  show(): Promise<void>;
  approve(): Promise<void>;
  /** Cancel and "Not mine": the backend is told without waiting for its answer. */
  close(): void;
}

interface Pieces {
  calls: PairingCalls;
  controller: Truster;
  deviceKey: DeviceKey;
  /** Where the poll reports what ends an offer. */
  setError(text: string): void;
}

export function usePairingOffer({ calls, controller, deviceKey, setError }: Pieces): PairingOfferState {
  const [offer, setOffer] = useState<OpenOffer | null>(null);
  const [added, setAdded] = useState(false);
  const cancel = useCallback((sessionId: string) => void calls.cancelPairing({ sessionId }).catch(() => undefined), [calls]);

  const sessionId = offer?.sessionId ?? null;
  const waiting = offer !== null && offer.joined === null;
  useEffect(() => {
    if (!waiting || sessionId === null) return;
    let open = true;
    let timer: ReturnType<typeof setTimeout>;
    const look = async () => {
      const answer = await pollPairing(calls, sessionId, deviceKey).catch(() => null);
      if (!open) return;
      if (answer?.state === "expired") {
        setOffer(null);
        setError(OFFER_EXPIRED);
      } else if (answer?.state === "refused") {
        cancel(sessionId);
        setOffer(null);
        setError(PAIRING_FAILED);
      } else if (answer?.state === "joined") {
        const device = answer.device;
        setOffer((current) => (current?.sessionId === sessionId ? { ...current, joined: device } : current));
      } else {
        timer = setTimeout(() => void look(), PAIRING_POLL_MS);
      }
    };
    timer = setTimeout(() => void look(), PAIRING_POLL_MS);
    return () => {
      open = false;
      clearTimeout(timer);
    };
  }, [waiting, sessionId, calls, deviceKey, cancel, setError]);

  return {
    offer,
    added,
    async show() {
      setAdded(false);
      if (offer) cancel(offer.sessionId);
      setOffer({ ...(await startPairingOffer(calls, deviceKey)), joined: null });
    },
    async approve() {
      if (!offer?.joined) return;
      await approvePairingDevice(calls, controller, deviceKey, offer.sessionId, offer.joined);
      setOffer(null);
      setAdded(true);
    },
    close() {
      if (!offer) return;
      cancel(offer.sessionId);
      setOffer(null);
    },
  };
}
