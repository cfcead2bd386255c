// The signed-in application: the sidebar on the left, and on the right a rounded panel with the header and
// the current screen. It owns which screen shows, the composer draft shared by the home and chat screens,
// and the hand-over of chat messages that ask for something to be scheduled.

import { useCallback, useState } from "react";
import { useVuri } from "@/engine/controller/use-vuri";
import { useConnectors } from "@/engine/tools/connectors";
import { ConnectorsView } from "@/ui/connectors-view";
import { SidebarInset, SidebarProvider } from "@/ui/kit/sidebar";
import { CloudConsentDialog } from "@/ui/settings/cloud-consent-dialog";
import { Header } from "@/ui/shell/app-header";
import { ChatsView } from "@/ui/shell/chats-view";
import { countNeedsYou, useNotReadyTasks } from "@/ui/shell/pending-hooks";
import { useScheduleFromChat, type DraftSchedule } from "@/ui/shell/schedule-from-chat";
import { pageLoadOnce, useStartUp, type StartUpPieces } from "@/ui/shell/start-up";
import { headerTitle, type ShellView } from "@/ui/shell/views";
import { AppSidebar } from "@/ui/sidebar/app-sidebar";
import { asksForInteractiveAnswer } from "@/ui/prompts/interactive-answer";

export interface ShellPieces extends StartUpPieces {
  draftSchedule?: DraftSchedule;
}

// Scheduled tasks, the device promotion and update checks join here as they are built.
const DEFAULT_PIECES: ShellPieces = {
  useVuri: () => useVuri({ asksForInteractiveAnswer }),
  useConnectors: (settings) => useConnectors(settings),
  useScheduledTasks: useNotReadyTasks,
  loadDevicePromoState: () => {},
  startUpdateChecks: () => {},
  once: pageLoadOnce,
};

export function AppShell() {
  return <AppShellWith pieces={DEFAULT_PIECES} />;
}

export type SettingsFocus = "memory" | "devices" | null;

export function AppShellWith({ pieces }: { pieces: ShellPieces }) {
  const { vuri, connectors, tasks } = useStartUp(pieces);
  const [view, setView] = useState<ShellView>("chats");
  const [, setSettingsFocus] = useState<SettingsFocus>(null);
  const [openProjectId, setOpenProjectId] = useState<string | null>(null);
  const [draft, setDraft] = useState("");
  const showTasks = useCallback(() => setView("tasks"), []);
  const schedule = useScheduleFromChat(vuri, tasks, pieces.draftSchedule, showTasks);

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
        </div>
      </SidebarInset>
      <CloudConsentDialog />
    </SidebarProvider>
  );
}
