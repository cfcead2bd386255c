// The devices panel of the settings: linking this Mac with the phone or another Mac, and the recovery
// phrase, which another module supplies as a section.

import { useMemo, type ComponentType } from "react";
import { Button } from "@/kit/button";
import { useAccount } from "@/sync/account-context";
import { JOINING_NAME, joinWithPairingLink } from "@/sync/pairing";
import type { SyncSession } from "@/sync/sync-session";
import { storedTrust } from "@/sync/trust-store";
import { AddDevice } from "./add-device";
import { FirstSteps, UnconfirmedDevices } from "./device-notes";
import { JoinWithCode } from "./join-with-code";
import { usePairingOffer } from "./use-pairing-offer";
import { usePanelActions } from "./use-panel-actions";
import { useDevicesSession } from "./use-devices-session";

export interface RecoverySectionProps {
  busy: boolean;
  run(action: () => Promise<void>): Promise<void>;
  setInfo(text: string): void;
}

export interface DevicesPanelProps {
  cloudUrl: string;
  /** Makes the recovery section for the open session. */
  recoverySection?(session: SyncSession): ComponentType<RecoverySectionProps>;
}

export function DevicesPanel({ cloudUrl, recoverySection }: DevicesPanelProps) {
  const account = useAccount();
  const state = useDevicesSession(cloudUrl, account);
  const note = (text: string) => <p className="text-sm text-muted-foreground">{text}</p>;
  if (state.kind === "off") return note("Sign in and add the cloud URL to link other devices.");
  if (state.kind === "starting") return note("Starting…");
  if (state.kind === "error") {
    return (
      <div className="flex flex-wrap items-center gap-2">
        {note(state.message)}
        {state.retry && (
          <Button size="sm" variant="outline" onClick={state.retry}>
            Try again
          </Button>
        )}
      </div>
    );
  }
  return <ReadyPanel session={state.session} recoverySection={recoverySection} />;
}

function ReadyPanel({ session, recoverySection }: { session: SyncSession; recoverySection: DevicesPanelProps["recoverySection"] }) {
  const RecoverySection = useMemo(() => recoverySection?.(session), [recoverySection, session]);
  const { busy, error, info, run, setError, setInfo } = usePanelActions();
  const pairing = usePairingOffer({ calls: session.pairing, controller: session.sync, deviceKey: session.key, setError });
  const join = async (link: string) => {
    let joined = false;
    await run(async () => {
      const { fingerprint } = await joinWithPairingLink(session.pairing, session.sync, session.key, link, JOINING_NAME);
      setInfo(`Waiting for the other device to approve. It will show ${fingerprint}.`);
      joined = true;
    });
    return joined;
  };
  return (
    <div className="grid gap-4" data-testid="devices-panel" aria-busy={busy}>
      <UnconfirmedDevices count={session.sync.untrustedDevices().length} />
      {storedTrust().entries().length === 0 && <FirstSteps />}
      <AddDevice pairing={pairing} busy={busy} run={run} />
      <JoinWithCode busy={busy} join={join} />
      {RecoverySection && <RecoverySection busy={busy} run={run} setInfo={setInfo} />}
      {error !== "" && <p role="alert" className="text-sm text-destructive">{error}</p>}
      {info !== "" && <p role="status" className="text-sm text-muted-foreground">{info}</p>}
    </div>
  );
}
