// The main panel's top strip: the sidebar toggle, the chat's project, the title and the private toggle.

import { ChevronRightIcon, FolderIcon } from "lucide-react";
import type { Project } from "@/engine/prompts/projects";
import { SidebarTrigger, useSidebar } from "@/kit/sidebar";
import { PrivateToggle } from "./private-toggle";
import { TITLE_BAR_OVERLAYS_PAGE, WINDOW_BUTTONS_LEFT, WINDOW_BUTTONS_RIGHT } from "./window-frame";

export interface HeaderProps {
  title: string;
  isPrivate: boolean;
  showPrivateToggle: boolean;
  onTogglePrivate(): void;
  project: Project | null;
  onOpenProject(id: string): void;
}

export function Header({ title, isPrivate, showPrivateToggle, onTogglePrivate, project, onOpenProject }: HeaderProps) {
  const { state, isMobile } = useSidebar();
  const keepLeftFree = TITLE_BAR_OVERLAYS_PAGE && state === "collapsed" && !isMobile;
  return (
    <header
      data-drag-region
      data-slot="app-header"
      className="flex h-11 shrink-0 items-center gap-1 px-2"
      style={
        TITLE_BAR_OVERLAYS_PAGE
          ? {
              paddingRight: `calc(0.5rem + ${WINDOW_BUTTONS_RIGHT})`,
              ...(keepLeftFree ? { paddingLeft: `calc(0.5rem + ${WINDOW_BUTTONS_LEFT})` } : {}),
            }
          : undefined
      }
    >
      <SidebarTrigger />
      {project && (
        <>
          <button
            type="button"
            onClick={() => onOpenProject(project.id)}
            className="flex h-7 min-w-0 items-center gap-1.5 rounded-md px-2 text-sm outline-none hover:bg-accent focus-visible:ring-[3px] focus-visible:ring-ring/50"
          >
            <FolderIcon className="size-4 shrink-0" aria-hidden />
            <span className="truncate">{project.name}</span>
          </button>
          {title !== "" && <ChevronRightIcon className="size-4 shrink-0 opacity-50" aria-hidden />}
        </>
      )}
      <div data-drag-region data-slot="app-title" className="min-w-0 flex-1 truncate px-1 text-sm font-medium opacity-80">
        {title}
      </div>
      {showPrivateToggle && <PrivateToggle isPrivate={isPrivate} onToggle={onTogglePrivate} />}
    </header>
  );
}
