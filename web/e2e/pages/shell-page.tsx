// The app shell on a real controller over the page's local storage, behind a signed-in account that the
// test can sign out, with a tasks state whose needs-you list the test sets through `window.__shellFixture`.
import { useState } from "react";
import { AppShellWith, type ShellPieces } from "@/app-shell";
import { useVuri } from "@/engine/controller/use-vuri";
import { AccountContext, SIGNED_OUT_ACCOUNT, type AccountState } from "@/sync/account-context";
import { NOT_READY_TASKS, useNotReadyConnectors, type NeedsYouItem } from "@/ui/frame/pending-hooks";
import { pageLoadOnce } from "@/ui/frame/start-up";
import "@/styles.css";
import { mountTestPage } from "./mount-page";

interface Fixture {
  email: string;
  displayName: string | null;
  needsYou: NeedsYouItem[];
}

// A named account by default, so that the home view's first-name question stays away.
const fixture: Fixture = { email: "shell@example.com", displayName: "Sam Shell", needsYou: [], ...(window as { __shellFixture?: Partial<Fixture> }).__shellFixture };

// Reads picked files as text as the documents side will: names ending ".bin" are skipped and names with
// "long" in them come back cut.
const projectServices = {
  importProjectFiles: async (files: File[]) => {
    const result = { added: [] as { name: string; mediaType: string; text: string }[], skipped: [] as string[], cut: [] as string[] };
    for (const file of files) {
      if (file.name.endsWith(".bin")) result.skipped.push(file.name);
      else {
        if (file.name.includes("long")) result.cut.push(file.name);
        result.added.push({ name: file.name, mediaType: "text/plain", text: await file.text() });
      }
    }
    return result;
  },
  formatProjectFileSize: (bytes: number) => (bytes < 1024 ? `${bytes} B` : `${Math.round(bytes / 1024)} KB`),
};

const pieces: ShellPieces = {
  projectServices,
  useVuri: () => useVuri(),
  useConnectors: useNotReadyConnectors,
  useScheduledTasks: () => ({ ...NOT_READY_TASKS, needsYou: fixture.needsYou }),
  loadDevicePromoState: () => {},
  startUpdateChecks: () => {},
  once: pageLoadOnce,
};

function Page() {
  const [signedIn, setSignedIn] = useState(true);
  const account: AccountState = {
    ...SIGNED_OUT_ACCOUNT,
    enabled: true,
    signedIn,
    profileLoaded: true,
    email: fixture.email,
    displayName: fixture.displayName,
    signOut: async () => setSignedIn(false),
  };
  return (
    <AccountContext.Provider value={account}>
      {signedIn ? <AppShellWith pieces={pieces} /> : <p data-slot="signed-out">Signed out</p>}
    </AccountContext.Provider>
  );
}

mountTestPage(<Page />);
