// A test page: the settings view on a real controller over the page's local storage, with the pieces other
// parts provide either all present (as fakes that record what they are asked) or all absent, chosen in the
// address (?services=all|none&memory=GB&signedIn=0|1). The test steers the fakes through `window.__settings`.

import { useState, useSyncExternalStore } from "react";
import { controllerOf, VuriStore } from "@/engine/controller/controller";
import { AccountContext, SIGNED_OUT_ACCOUNT, type AccountState } from "@/sync/account-context";
import type { FeedbackOperations, FeedbackReport, Share } from "@/ui/settings/feedback-operations";
import { CloudConsentDialog } from "@/ui/settings/cloud-consent-dialog";
import { WEB_SEARCH_PIECES } from "@/ui/composer/web-search-notice";
import { SettingsServicesContext, type SettingsServices } from "@/ui/settings/settings-services";
import { SettingsView, type SettingsFocusTarget } from "@/ui/settings/settings-view";
import "@/styles.css";
import { mountTestPage } from "./mount-page";

const params = new URLSearchParams(location.search);
const withServices = params.get("services") === "all";
const memory = Number(params.get("memory") ?? 16);
localStorage.setItem("vuri:memoryGB", JSON.stringify(memory));

/** What the test sees and steers. */
const control = {
  calls: [] as { name: string; args: unknown[] }[],
  shares: [{ token: "tok1", title: "Trip plan", createdAt: Date.UTC(2026, 0, 2) }] as Share[],
  /** Set to make the next account or share call fail with this text. */
  failNext: null as string | null,
  /** Holds account deletion until release() is called. */
  holdDelete: false,
  release: () => {},
  agentStatus: { browser: false, desktop: true, desktopStatus: null as string | null },
  setFocus: (_focus: SettingsFocusTarget | null) => {},
};
(window as unknown as { __settings: typeof control }).__settings = control;

const record = (name: string, ...args: unknown[]) => control.calls.push({ name, args });
const maybeFail = async () => {
  const text = control.failNext;
  control.failNext = null;
  if (text !== null) throw new Error(text);
};

const vuriStore = new VuriStore({
  isDesktopShell: () => false,
  localServer: {
    isChatServerHealthy: async () => false,
    getLoadedChatModel: async () => null,
    startChatServer: async () => ({ ok: false, error: "not here" }),
    isModelPresent: async () => false,
  },
});
vuriStore.start();

const feedback: FeedbackOperations = {
  feedbackCanSend: true,
  listShares: async () => {
    record("listShares");
    return [...control.shares];
  },
  revokeShare: async (token) => {
    record("revokeShare", token);
    await maybeFail();
    control.shares = control.shares.filter((share) => share.token !== token);
  },
  sendReport: async (report: FeedbackReport) => {
    record("sendReport", report);
    await maybeFail();
  },
  shareThread: async () => "https://cloud.test/s/x",
};

const VOICES = [
  { voiceURI: "v1", name: "Ava" },
  { voiceURI: "", name: "kal" },
  { voiceURI: "", name: "slt" },
];

const services: SettingsServices = withServices
  ? {
      DevicesPanel: ({ cloudUrl }) => <p data-testid="devices-panel">Devices for {cloudUrl}</p>,
      getAgentCliStatus: async () => {
        record("getAgentCliStatus");
        return control.agentStatus;
      },
      reports: {
        REPORT_KINDS: [
          { id: "bug", label: "Bug report", hint: "What happened, and what did you expect? Steps to reproduce help." },
          { id: "feature", label: "Feature request", hint: "What would you like Morvo AI to do that it can't yet?" },
        ],
        validReportText: (text) => {
          const trimmed = text.trim();
          return trimmed.length >= 10 && trimmed.length <= 4000 ? trimmed : undefined;
        },
      },
      readAloud: {
        isReadAloudAvailable: () => true,
        // A browser voice, and two as the web view on Linux lists them: no URI, a short id for a name.
        useSpeechVoices: () => VOICES,
        getPreferredVoice: () => params.get("voice") ?? "",
        setPreferredVoice: (value) => record("setPreferredVoice", value),
        useAutoReadAloud: () => false,
        setAutoReadAloud: (on) => record("setAutoReadAloud", on),
        readAloud: (id, text) => record("readAloud", id, text),
      },
      webSearch: WEB_SEARCH_PIECES,
      retryEngine: {
        useRetryEngineChoice: () => null,
        setRetryEngineChoice: (choice) => record("setRetryEngineChoice", choice),
      },
    }
  : {};

function Page() {
  const view = useSyncExternalStore(vuriStore.subscribe, vuriStore.getView);
  const vuri = { ...controllerOf(vuriStore, view), ...(withServices ? feedback : {}) };
  const [assistantName, setName] = useState<string | null>("Juno");
  const [focus, setFocus] = useState<SettingsFocusTarget | null>(null);
  control.setFocus = setFocus;
  const signedIn = params.get("signedIn") !== "0";
  const account: AccountState = {
    ...SIGNED_OUT_ACCOUNT,
    enabled: true,
    signedIn,
    profileLoaded: true,
    email: "me@example.com",
    assistantName,
    setAssistantName: async (name) => {
      record("setAssistantName", name);
      await maybeFail();
      setName(name === "" ? null : name);
    },
    signOut: async () => {
      record("signOut");
    },
    deleteAccount: async () => {
      record("deleteAccount");
      if (control.holdDelete) await new Promise<void>((resolve) => (control.release = resolve));
      await maybeFail();
    },
  };
  return (
    <AccountContext.Provider value={account}>
      <SettingsServicesContext.Provider value={services}>
        <div className="flex h-svh flex-col">
          <SettingsView vuri={vuri} focus={focus} onFocused={() => {
            record("focused", focus);
            setFocus(null);
          }} />
        </div>
        <CloudConsentDialog />
      </SettingsServicesContext.Provider>
    </AccountContext.Provider>
  );
}

mountTestPage(<Page />);
