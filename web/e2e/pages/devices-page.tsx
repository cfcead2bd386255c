// A test page: the devices panel as the settings show it, signed in with the token in the address
// (?token=…&userId=…&cloudUrl=…; signedIn=0 signs out), optionally with a recovery section that holds
// its action until the test releases it (?recovery=1). `window.__devices` lets the test write a chat on
// this Mac and run sync passes through the same session the panel uses.

import { useMemo } from "react";
import type { Thread } from "@/records/controller-types";
import { AccountContext, SIGNED_OUT_ACCOUNT, type AccountState } from "@/sync/account-context";
import { openSyncSession } from "@/sync/sync-session";
import type { SyncState } from "@/sync/sync-snapshot";
import { Button } from "@/kit/button";
import { DevicesPanel, type RecoverySectionProps } from "@/ui/settings/devices/devices-panel";
import "@/styles.css";
import { mountTestPage } from "./mount-page";

const params = new URLSearchParams(location.search);
const token = params.get("token");
const cloudUrl = params.get("cloudUrl") ?? "";
const account: AccountState = {
  ...SIGNED_OUT_ACCOUNT,
  enabled: true,
  loaded: true,
  signedIn: params.get("signedIn") !== "0",
  userId: params.get("userId"),
  getToken: async () => token,
};

let state: SyncState = { threads: [], memory: [], projects: [], projectFiles: [], artifacts: [] };
let releaseHeld = () => {};
const control = {
  /** A sync pass over the page's collections, adopting what it answers as the controller would. */
  async pass(): Promise<SyncState> {
    const session = await openSyncSession(cloudUrl, account.getToken, { userId: account.userId });
    const answer = await session.sync.run(state);
    if (answer?.state && answer.commit) {
      answer.commit();
      state = { ...state, ...answer.state };
    }
    return state;
  },
  async writeThread(thread: Thread): Promise<void> {
    state = { ...state, threads: [...state.threads, thread] };
    await control.pass();
  },
  release: () => releaseHeld(),
};
(window as unknown as { __devices: typeof control }).__devices = control;

function HeldRecovery({ busy, run, setInfo }: RecoverySectionProps) {
  return (
    <Button size="sm" variant="outline" disabled={busy} onClick={() => void run(() => new Promise<void>((resolve) => (releaseHeld = resolve)).then(() => setInfo("Recovery done.")))}>
      Create a recovery phrase
    </Button>
  );
}

function Page() {
  const recovery = useMemo(() => (params.get("recovery") === "1" ? () => HeldRecovery : undefined), []);
  return (
    <AccountContext.Provider value={account}>
      <main className="mx-auto max-w-xl bg-background p-6 text-foreground">
        <section className="rounded-xl border bg-card p-5">
          <DevicesPanel cloudUrl={cloudUrl} recoverySection={recovery} />
        </section>
      </main>
    </AccountContext.Provider>
  );
}

mountTestPage(<Page />);
