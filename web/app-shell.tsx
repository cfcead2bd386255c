// The signed-in application: the sidebar on the left, and on the right a rounded panel with the header and
// the current screen. It owns which screen shows, the composer draft shared by the home and chat screens,
// and the hand-over of chat messages that ask for something to be scheduled.

import { useCallback, useMemo, useRef, useState } from "react";
import { keychainVault } from "@/engine/controller/cloud-token";
import { useVuri } from "@/engine/controller/use-vuri";
import { useConnectors } from "@/engine/tools/connectors";
import { ModelDownloadControl } from "@/models/model-download-control";
import { setRetryEngineChoice, useRetryEngineChoice } from "@/models/retry-engine";
import { RetryEngineDialog } from "@/models/retry-engine-dialog";
import { ConnectorsView } from "@/ui/connectors/connectors-view";
import { SidebarInset, SidebarProvider } from "@/kit/sidebar";
import { WEB_SEARCH_PIECES } from "@/ui/composer/web-search-notice";
import { getAgentCliStatus } from "@/engine/tools/agent-cli";
import { CloudConsentDialog } from "@/ui/settings/cloud-consent-dialog";
import { ArtifactsView } from "@/ui/artifacts/artifacts-view";
import { ProjectServicesContext, type ProjectServices } from "@/ui/projects/project-services";
import { ProjectView } from "@/ui/projects/project-view";
import { ProjectsView } from "@/ui/projects/projects-view";
import { RecentsView } from "@/ui/projects/recents-view";
import { SettingsServicesContext, type SettingsServices } from "@/ui/settings/settings-services";
import { SettingsView } from "@/ui/settings/settings-view";
import { DevicesPanel, type DevicesPanelProps } from "@/ui/settings/devices/devices-panel";
import { recoverySectionFor } from "@/ui/settings/devices/recovery-section";
import { Header } from "@/ui/frame/app-header";
import { ChatsView } from "@/ui/frame/chats-view";
import { detectScheduleIntent } from "@/engine/tasks/schedules";
import { draftScheduledTask } from "@/engine/tasks/task-draft";
import { useScheduledTasks } from "@/engine/tasks/use-scheduled-tasks";
import { DAILY_BRIEF_TRIAGE_RULES, isDailyBriefTask } from "@/engine/prompts/shortcuts";
import { countNeedsYou } from "@/ui/frame/pending-hooks";
import { useScheduleFromChat, type DraftSchedule } from "@/ui/tasks/schedule-from-chat";
import { ScheduleConfirmDialog } from "@/ui/tasks/schedule-confirm-dialog";
import { TasksView } from "@/ui/tasks/tasks-view";
import { ReplyWarmUp } from "@/ui/frame/reply-warm-up";
import { pageLoadOnce, useStartUp, type StartUpPieces } from "@/ui/frame/start-up";
import { useStoredToken } from "@/ui/frame/use-stored-token";
import { headerTitle, type ShellView } from "@/ui/frame/views";
import { AppSidebar } from "@/ui/sidebar/app-sidebar";
import { startUpdateChecks } from "@/bridge/updater";
import { REPORT_KINDS, validReportText } from "@/ui/thread/message-actions";
import {
  getPreferredVoice,
  isReadAloudAvailable,
  readAloud,
  setAutoReadAloud,
  setPreferredVoice,
  useAutoReadAloud,
  useSpeechVoices,
} from "@/voice/read-aloud";
import { asksForInteractiveAnswer } from "@/ui/prompts/interactive-answer";
import { loadDevicePromoState } from "@/sync/device-promo";
import { formatProjectFileSize, importProjectFiles } from "@/documents/packing";

export interface ShellPieces extends StartUpPieces {
  draftSchedule?: DraftSchedule;
  settingsServices?: SettingsServices;
  projectServices?: ProjectServices;
}

/** A scheduling request typed in a chat, drafted by the local chat model; a failed draft is no draft. */
export const draftFromChat: DraftSchedule = (text, vuri) =>
  detectScheduleIntent(text) ? draftScheduledTask(vuri.settings, text, vuri.localChatModel).catch(() => null) : null;

const DEFAULT_PIECES: ShellPieces = {
  useVuri: () => useVuri({ asksForInteractiveAnswer }),
  useConnectors: (settings) => useConnectors(settings),
  useScheduledTasks: (settings, deliver, runner) =>
    useScheduledTasks(settings, deliver, runner, { dailyBrief: { rules: DAILY_BRIEF_TRIAGE_RULES, isDailyBriefTask } }),
  draftSchedule: draftFromChat,
  loadDevicePromoState,
  startUpdateChecks,
  once: pageLoadOnce,
};

const TOKEN_VAULT = keychainVault();

// The settings screen's pieces; each owner adds its member here as it lands.
const SETTINGS_SERVICES: SettingsServices = {
  DevicesPanel: (props: DevicesPanelProps) => <DevicesPanel {...props} recoverySection={recoverySectionFor} />,
  getAgentCliStatus,
  retryEngine: { useRetryEngineChoice, setRetryEngineChoice },
  reports: { REPORT_KINDS, validReportText },
  webSearch: WEB_SEARCH_PIECES,
  readAloud: {
    isReadAloudAvailable,
    useSpeechVoices,
    getPreferredVoice,
    setPreferredVoice,
    useAutoReadAloud,
    setAutoReadAloud,
    readAloud,
  },
};

// Reading picked files into project files.
const PROJECT_SERVICES: ProjectServices = { importProjectFiles, formatProjectFileSize };

export function AppShell() {
  const token = useStoredToken(TOKEN_VAULT);
  const pieces = useMemo(
    () => (token === null ? null : { ...DEFAULT_PIECES, useVuri: () => useVuri({ tokenVault: TOKEN_VAULT, cloudToken: token, asksForInteractiveAnswer }) }),
    [token],
  );
  return pieces && <AppShellWith pieces={pieces} />;
}

export type SettingsFocus = "memory" | "devices" | null;

export function AppShellWith({ pieces }: { pieces: ShellPieces }) {
  const { vuri, connectors, tasks } = useStartUp(pieces);
  const [view, setView] = useState<ShellView>("chats");
  const [settingsFocus, setSettingsFocus] = useState<SettingsFocus>(null);
  const clearSettingsFocus = useCallback(() => setSettingsFocus(null), []);
  const [openProjectId, setOpenProjectId] = useState<string | null>(null);
  const [draft, setDraft] = useState("");
  const showTasks = useCallback(() => setView("tasks"), []);
  const schedule = useScheduleFromChat(vuri, tasks, pieces.draftSchedule, showTasks);
  // The settings screen's download cards read the controller of the moment.
  const latestVuri = useRef(vuri);
  latestVuri.current = vuri;
  const settingsServices = useMemo<SettingsServices>(
    () =>
      pieces.settingsServices ?? {
        ...SETTINGS_SERVICES,
        ModelDownloadCard: ({ modelId }) => <ModelDownloadControl vuri={latestVuri.current} modelId={modelId} />,
      },
    [pieces.settingsServices],
  );

  const newChat = (projectId?: string) => {
    if (vuri.isPrivate) vuri.togglePrivate();
    vuri.newChat(projectId ?? null);
    setView("chats");
  };
  const openChat = (id: string) => {
    vuri.setActiveId(id);
    setView("chats");
  };
  const openProject = (id: string) => {
    setOpenProjectId(id);
    setView("project");
  };
  const openSettings = (focus: SettingsFocus) => {
    setSettingsFocus(focus);
    setView("settings");
  };

  const shownProject = openProjectId ? (vuri.projects.find((project) => project.id === openProjectId) ?? null) : null;
  const showsChats = view === "chats" || (view === "project" && openProjectId === null);
  const title = headerTitle({
    view,
    openProjectName: shownProject?.name ?? null,
    hasOpenProject: openProjectId !== null,
    isPrivate: vuri.isPrivate,
    activeTitle: vuri.active?.title ?? null,
  });

  return (
    <SettingsServicesContext.Provider value={settingsServices}>
      <SidebarProvider className="h-svh">
        <AppSidebar
          vuri={vuri}
          view={view}
          openProjectId={openProjectId}
          needsYou={countNeedsYou(tasks.needsYou)}
          onNewChat={() => newChat()}
          onNavigate={setView}
          onOpenProject={openProject}
          onOpenChat={openChat}
        />
        <SidebarInset className="min-h-0 overflow-hidden border border-sidebar-border">
          <Header
            title={title}
            isPrivate={vuri.isPrivate}
            showPrivateToggle={view === "chats"}
            onTogglePrivate={vuri.togglePrivate}
            project={view === "chats" ? vuri.currentProject : null}
            onOpenProject={openProject}
          />
          <div data-slot="app-view" data-view={showsChats ? "chats" : view} className="relative flex min-h-0 flex-1 flex-col">
            {showsChats && (
              <ChatsView
                vuri={vuri}
                connectors={connectors}
                tasks={tasks}
                draft={draft}
                setDraft={setDraft}
                scheduleFromChat={schedule.scheduleFromChat}
                onOpenApps={() => setView("apps")}
                onOpenArtifacts={() => setView("artifacts")}
                onOpenTasks={showTasks}
                onLinkDevices={() => openSettings("devices")}
              />
            )}
            {view === "apps" && <ConnectorsView vuri={vuri} connectors={connectors} />}
            {view === "settings" && <SettingsView vuri={vuri} focus={settingsFocus} onFocused={clearSettingsFocus} />}
          {(view === "projects" || view === "bots") && <ProjectsView key={view} vuri={vuri} bots={view === "bots"} onOpenProject={openProject} />}
          {view === "project" && openProjectId !== null && (
            <ProjectServicesContext.Provider value={pieces.projectServices ?? PROJECT_SERVICES}>
              <ProjectView
                vuri={vuri}
                projectId={openProjectId}
                onOpenChat={openChat}
                onNewChat={() => newChat(openProjectId)}
                onGone={() => setView(shownProject?.kind === "bot" ? "bots" : "projects")}
                onOpenAccountMemory={() => openSettings("memory")}
              />
            </ProjectServicesContext.Provider>
          )}
          {view === "tasks" && <TasksView vuri={vuri} tasks={tasks} connectors={connectors} onOpenChat={openChat} />}
          {view === "artifacts" && <ArtifactsView vuri={vuri} />}
          {view === "recents" && <RecentsView vuri={vuri} onOpenChat={openChat} onNewChat={() => newChat()} />}
          </div>
        </SidebarInset>
        <ReplyWarmUp onDone={vuri.warmTurn} />
        <CloudConsentDialog />
        <RetryEngineDialog />
        {schedule.draft && <ScheduleConfirmDialog draft={schedule.draft} onCancel={schedule.cancel} onConfirm={() => void schedule.confirm()} />}
      </SidebarProvider>
    </SettingsServicesContext.Provider>
  );
}
