// A test page: the devices panel's recovery section, bound by its own factory to a session whose envelope
// calls reach the cloud stand-in named in the address (?cloud=BASE_URL&token=TOKEN&secret=KEY&device=ID),
// inside a frame with the panel's busy wrapper and its error and info lines. The keychain is the fake
// host's; the sync engine is a fake that records what the restore asks of it in `window.__recovery`.

import type { ComponentType } from "react";
import { fromBase64Url } from "@/sync/base64url";
import { deviceKeyFromSecret } from "@/sync/device-key";
import type { RestoreDeps } from "@/sync/recovery-restore";
import { syncBindings } from "@/sync/sync-server";
import type { RecoverySectionProps } from "@/ui/settings/devices/devices-panel";
import { recoverySectionFor } from "@/ui/settings/devices/recovery-section";
import { usePanelActions } from "@/ui/settings/devices/use-panel-actions";
import "@/styles.css";
import { mountTestPage } from "./mount-page";

const params = new URLSearchParams(location.search);
const token = params.get("token");
const bindings = syncBindings(params.get("cloud") ?? "", async () => token);

const control = { engine: [] as unknown[][], frames: 0 };
(window as unknown as { __recovery: typeof control }).__recovery = control;
// Counts painted frames, so the test can tell that the page kept painting during the key derivation.
const tick = () => {
  control.frames += 1;
  requestAnimationFrame(tick);
};
requestAnimationFrame(tick);

const engine = {
  replayFromStart: async () => void control.engine.push(["replayFromStart"]),
  store: {
    transaction: <T,>(work: () => Promise<T>) => work(),
    setMeta: async (key: string, value: string) => void control.engine.push(["setMeta", key, value]),
  },
} as unknown as RestoreDeps["engine"];

const RecoverySection = recoverySectionFor({
  pairing: {
    putKeyEnvelope: (args) => bindings.mutation("devices:putKeyEnvelope", { ...args }),
    listKeyEnvelopes: () => bindings.query("devices:listKeyEnvelopes", {}),
  },
  key: { ...deviceKeyFromSecret(fromBase64Url(params.get("secret") ?? "")), deviceId: params.get("device") ?? "" },
  sync: { engine },
});

function PanelFrame({ Section }: { Section: ComponentType<RecoverySectionProps> }) {
  const { busy, error, info, run, setInfo } = usePanelActions();
  return (
    <main className="mx-auto grid max-w-xl gap-4 p-6">
      <div className="grid gap-4 rounded-xl border bg-card p-6 text-card-foreground">
        <Section busy={busy} run={run} setInfo={setInfo} />
        {error && (
          <p className="text-sm text-destructive" data-testid="panel-error">
            {error}
          </p>
        )}
        {info && (
          <p className="text-sm text-muted-foreground" data-testid="panel-info">
            {info}
          </p>
        )}
      </div>
    </main>
  );
}

mountTestPage(<PanelFrame Section={RecoverySection} />);
