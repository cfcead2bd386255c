// The window's left column: a new chat, the screens, pinned projects, the latest chats, settings and the
// account.

import { BotIcon, CalendarClockIcon, EllipsisIcon, FileTextIcon, FolderIcon, PinIcon, PlugIcon, SettingsIcon, SquarePenIcon } from "lucide-react";
import { memo, useCallback, useRef, type ComponentType } from "react";
import type { Thread } from "@/records/controller-types";
import type { VuriController } from "@/engine/controller/controller";
import { AccountMenu } from "@/ui/sidebar/account-menu";
import { Separator } from "@/kit/separator";
import { ChatMenu } from "@/ui/projects/chat-menu";
import {
  Sidebar,
  SidebarContent,
  SidebarFooter,
  SidebarGroup,
  SidebarGroupContent,
  SidebarGroupLabel,
  SidebarHeader,
  SidebarMenu,
  SidebarMenuAction,
  SidebarMenuBadge,
  SidebarMenuButton,
  SidebarMenuItem,
} from "@/kit/sidebar";
import type { ShellView } from "@/ui/frame/views";
import { pinnedProjects, sidebarRecents } from "./sidebar-lists";

export interface AppSidebarProps {
  vuri: VuriController;
  view: ShellView;
  openProjectId: string | null;
  /** How many task items wait for the user; no badge at 0. */
  needsYou: number;
  onNewChat(): void;
  onNavigate(view: ShellView): void;
  onOpenProject(id: string): void;
  onOpenChat(id: string): void;
}

const NAVIGATION: { view: ShellView; label: string; icon: ComponentType }[] = [
  { view: "projects", label: "Projects", icon: FolderIcon },
  { view: "artifacts", label: "Artifacts", icon: FileTextIcon },
  { view: "bots", label: "Bots", icon: BotIcon },
  { view: "apps", label: "Connectors", icon: PlugIcon },
  { view: "tasks", label: "Scheduled", icon: CalendarClockIcon },
];

export function AppSidebar({ vuri, view, openProjectId, needsYou, onNewChat, onNavigate, onOpenProject, onOpenChat }: AppSidebarProps) {
  const recents = sidebarRecents(vuri.threads);
  const pinned = pinnedProjects(vuri.projects);
  // The rows keep one opener that reaches the latest one, so they need not be drawn again for a new one.
  const latestOpenChat = useRef(onOpenChat);
  latestOpenChat.current = onOpenChat;
  const openChat = useCallback((id: string) => latestOpenChat.current(id), []);

  return (
    <Sidebar variant="inset" collapsible="offcanvas" role="navigation" aria-label="Sidebar">
      <SidebarHeader className="gap-0 pt-0">
        <div data-drag-region className="h-9 shrink-0" />
        <button
          type="button"
          onClick={onNewChat}
          className="flex h-8 w-full items-center gap-2 rounded-md bg-foreground px-2 text-sm font-medium text-background outline-none hover:bg-foreground/90 focus-visible:ring-[3px] focus-visible:ring-ring/50 [&>svg]:size-4"
        >
          <SquarePenIcon />
          <span>New chat</span>
        </button>
      </SidebarHeader>

      <SidebarContent>
        <SidebarGroup>
          <SidebarGroupContent>
            <SidebarMenu>
              {NAVIGATION.map(({ view: target, label, icon: Icon }) => (
                <SidebarMenuItem key={target}>
                  <SidebarMenuButton isActive={view === target} onClick={() => onNavigate(target)}>
                    <Icon />
                    <span>{label}</span>
                  </SidebarMenuButton>
                  {target === "tasks" && needsYou > 0 && (
                    <SidebarMenuBadge
                      role="status"
                      aria-label={`${needsYou} need you`}
                      className="bg-amber-500/15 text-amber-700 dark:text-amber-300"
                    >
                      {needsYou}
                    </SidebarMenuBadge>
                  )}
                </SidebarMenuItem>
              ))}
            </SidebarMenu>
          </SidebarGroupContent>
        </SidebarGroup>

        {pinned.length > 0 && (
          <SidebarGroup>
            <SidebarGroupLabel>Pinned</SidebarGroupLabel>
            <SidebarGroupContent>
              <SidebarMenu>
                {pinned.map((project) => (
                  <SidebarMenuItem key={project.id}>
                    <SidebarMenuButton isActive={view === "project" && openProjectId === project.id} onClick={() => onOpenProject(project.id)}>
                      <FolderIcon />
                      <span>{project.name}</span>
                    </SidebarMenuButton>
                  </SidebarMenuItem>
                ))}
              </SidebarMenu>
            </SidebarGroupContent>
          </SidebarGroup>
        )}

        <SidebarGroup>
          <SidebarGroupLabel asChild>
            <button
              type="button"
              data-active={view === "recents"}
              onClick={() => onNavigate("recents")}
              className="hover:bg-sidebar-accent hover:text-sidebar-accent-foreground data-[active=true]:bg-sidebar-accent data-[active=true]:text-sidebar-accent-foreground"
            >
              Recents
            </button>
          </SidebarGroupLabel>
          <SidebarGroupContent>
            <SidebarMenu>
              <RecentChats recents={recents} vuri={vuri} chatOpen={view === "chats"} onOpenChat={openChat} />
              {vuri.threads.length > 0 && (
                <SidebarMenuItem>
                  <SidebarMenuButton onClick={() => onNavigate("recents")} className="text-sidebar-foreground/60">
                    <span>View all</span>
                  </SidebarMenuButton>
                </SidebarMenuItem>
              )}
            </SidebarMenu>
          </SidebarGroupContent>
        </SidebarGroup>
      </SidebarContent>

      <SidebarFooter>
        <Separator className="bg-foreground/15" />
        <SidebarMenu>
          <SidebarMenuItem>
            <SidebarMenuButton isActive={view === "settings"} onClick={() => onNavigate("settings")}>
              <SettingsIcon />
              <span>Settings</span>
            </SidebarMenuButton>
          </SidebarMenuItem>
          <SidebarMenuItem>
            <AccountMenu />
          </SidebarMenuItem>
        </SidebarMenu>
      </SidebarFooter>
    </Sidebar>
  );
}

interface RecentChatsProps {
  recents: Thread[];
  vuri: VuriController;
  chatOpen: boolean;
  onOpenChat(id: string): void;
}

/** What a recent chat's row shows and its menu acts on; the rest of the thread (its messages) is not read. */
const rowKey = (thread: Thread) => [thread.id, thread.title, thread.pinned === true, thread.archived === true, thread.projectId ?? ""].join("\u0000");

/**
 * Drawn again only when what the rows show changes: the whole store changes with every piece of a streamed
 * reply, and the rows with their menus took a few milliseconds of each frame. The rows' menus read the
 * projects and whether feedback can be sent from the controller, and call its operations, which stay bound.
 */
function sameRecents(a: RecentChatsProps, b: RecentChatsProps): boolean {
  return (
    a.chatOpen === b.chatOpen &&
    a.onOpenChat === b.onOpenChat &&
    a.vuri.activeId === b.vuri.activeId &&
    a.vuri.projects === b.vuri.projects &&
    a.vuri.feedbackCanSend === b.vuri.feedbackCanSend &&
    a.recents.length === b.recents.length &&
    a.recents.every((thread, index) => rowKey(thread) === rowKey(b.recents[index]))
  );
}

const RecentChats = memo(function RecentChats({ recents, vuri, chatOpen, onOpenChat }: RecentChatsProps) {
  const projectName = new Map(vuri.projects.map((project) => [project.id, project.name]));
  return (
    <>
      {recents.length === 0 && <li className="px-2 py-1.5 text-xs text-sidebar-foreground/60">Your chats will show up here.</li>}
      {recents.map((thread) => {
        const inProject = thread.projectId ? projectName.get(thread.projectId) : undefined;
        return (
          <SidebarMenuItem key={thread.id}>
            <SidebarMenuButton isActive={chatOpen && vuri.activeId === thread.id} onClick={() => onOpenChat(thread.id)}>
              <span className="truncate">{thread.title}</span>
              {inProject !== undefined && (
                <span role="img" aria-label={`In ${inProject}`} className="ml-auto flex shrink-0 text-sidebar-foreground/50">
                  <FolderIcon className="size-3" aria-hidden />
                </span>
              )}
              {thread.pinned && (
                <span role="img" aria-label="Pinned" className={`${inProject === undefined ? "ml-auto " : ""}flex shrink-0 text-sidebar-foreground/50`}>
                  <PinIcon className="size-3" aria-hidden />
                </span>
              )}
            </SidebarMenuButton>
            <ChatMenu
              thread={thread}
              vuri={vuri}
              side="right"
              align="start"
              trigger={
                <SidebarMenuAction showOnHover aria-label={`Options for ${thread.title}`}>
                  <EllipsisIcon />
                </SidebarMenuAction>
              }
            />
          </SidebarMenuItem>
        );
      })}
    </>
  );
}, sameRecents);
