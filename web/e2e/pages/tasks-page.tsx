// The Scheduled screen on a real controller over the page's local storage, with the tasks store and the
// connectors store talking to the cloud stand-in whose address and token the test hands in through
// `window.__tasksFixture`. Chats opened from the screen are listed in `window.__openedChats`.
import { useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { useVuri } from "@/engine/controller/use-vuri";
import { ScheduledTasksStore } from "@/engine/tasks/scheduled-tasks-store";
import { useConnectors } from "@/engine/tools/connectors";
import { AccountContext, SIGNED_OUT_ACCOUNT, type AccountState } from "@/sync/account-context";
import { BackendClient } from "@/sync/backend-client";
import { CloudConsentDialog } from "@/ui/settings/cloud-consent-dialog";
import { makeTaskRunner } from "@/engine/tasks/task-runner";
import { TasksView } from "@/ui/tasks/tasks-view";
import "@/styles.css";
import { mountTestPage } from "./mount-page";

interface Fixture {
  api: string;
  token: string;
  signedIn: boolean;
}

const fixture: Fixture = { api: "", token: "", signedIn: true, ...(window as { __tasksFixture?: Partial<Fixture> }).__tasksFixture };
const opened: string[] = [];
(window as { __openedChats?: string[] }).__openedChats = opened;

function Screen() {
  const vuri = useVuri();
  const connectors = useConnectors(vuri.settings);
  const current = useRef(vuri);
  current.current = vuri;
  const [store] = useState(() => {
    const client = new BackendClient(fixture.api);
    client.setAuth(fixture.token);
    return new ScheduledTasksStore(
      { ready: fixture.signedIn, client: async () => client },
      { deliver: (...args) => current.current.deliverTaskResult(...args), runner: makeTaskRunner(() => current.current), environment: { window, document } },
    );
  });
  useEffect(() => () => store.dispose(), [store]);
  const tasks = useSyncExternalStore(store.subscribe, store.getState);
  return <TasksView vuri={vuri} tasks={tasks} connectors={connectors} onOpenChat={(id) => opened.push(id)} />;
}

function Page() {
  const account: AccountState = useMemo(
    () => ({ ...SIGNED_OUT_ACCOUNT, enabled: true, signedIn: fixture.signedIn, profileLoaded: true, getToken: async () => fixture.token }),
    [],
  );
  return (
    <AccountContext.Provider value={account}>
      <main className="flex h-svh flex-col">
        <Screen />
      </main>
      <CloudConsentDialog />
    </AccountContext.Provider>
  );
}

mountTestPage(<Page />);
