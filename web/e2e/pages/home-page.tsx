// The home view on fakes: a controller and tasks state that record what they are asked, services with a
// fixed clock, and cloud sharing answered by `window.__homeFixture.consent`. Every call lands in
// `window.__homeCalls` for the test to read.
import { useState } from "react";
import type { VuriController } from "@/engine/controller/controller";
import type { Settings } from "@/records/controller-types";
import { AccountContext, SIGNED_OUT_ACCOUNT } from "@/sync/account-context";
import { HomeView } from "@/ui/home/home-view";
import { DEFAULT_HOME_SERVICES, type HomeServices } from "@/ui/home/home-services";
import { NOT_READY_CONNECTORS, NOT_READY_TASKS, type ScheduledTasksState } from "@/ui/frame/pending-hooks";
import "@/styles.css";
import { mountTestPage } from "./mount-page";

interface Fixture {
  consent: boolean;
  hour: number;
}
const fixture: Fixture = { consent: true, hour: 9, ...(window as { __homeFixture?: Partial<Fixture> }).__homeFixture };
const calls: [string, ...unknown[]][] = [];
(window as { __homeCalls?: typeof calls }).__homeCalls = calls;
const record = (name: string) => (...args: unknown[]) => {
  calls.push([name, ...args]);
};

const services: HomeServices = {
  ...DEFAULT_HOME_SERVICES,
  now: () => new Date(2026, 2, 4, fixture.hour, 0),
  requireCloudConsent: async () => fixture.consent,
  cronSchedule: (expr) => ({ kind: "cron", expr, tz: "Europe/Oslo" }),
  startVoice: record("startVoice"),
};

function Page() {
  const [settings, setSettings] = useState({ recentActions: [] } as unknown as Settings);
  const [notice, setNotice] = useState<string | null>(null);
  const vuri = {
    isPrivate: false,
    currentProject: null,
    notice,
    server: "up",
    serverMsg: null,
    localChatModel: "lfm3-vl-2b",
    downloads: {},
    modelsVersion: 0,
    streaming: false,
    imageMode: false,
    assistantName: null,
    settings,
    setSettings: (update: (s: Settings) => Settings) => setSettings(update),
    setNotice,
    send: async (text: string) => record("send")(text),
    generateImage: async (prompt: string) => record("generateImage")(prompt),
    createTaskThread: (title: string) => (record("createTaskThread")(title), "thread_1"),
    enqueue: () => {},
    stop: () => {},
    setImageMode: () => {},
  } as unknown as VuriController;
  const tasks: ScheduledTasksState = { ...NOT_READY_TASKS, ready: true, create: async (task) => record("createTask")(task) };
  const [draft, setDraft] = useState("");
  return (
    <AccountContext.Provider value={{ ...SIGNED_OUT_ACCOUNT, signedIn: true, profileLoaded: true, displayName: "Ada Lovelace" }}>
      <main className="h-screen">
        <HomeView
          vuri={vuri}
          connectors={NOT_READY_CONNECTORS}
          tasks={tasks}
          scheduleFromChat={async () => false}
          draft={draft}
          setDraft={setDraft}
          onOpenApps={record("openApps")}
          onOpenTasks={record("openTasks")}
          onLinkDevices={() => {}}
          services={services}
        />
      </main>
    </AccountContext.Provider>
  );
}

mountTestPage(<Page />);
