// One project or bot in a grid: its emoji or icon, name, description, how many chats it has and when it
// changed, and its options.

import { BotIcon, FolderIcon, PinIcon } from "lucide-react";
import type { VuriController } from "@/engine/controller/controller";
import type { Project } from "@/engine/prompts/projects";
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuSeparator, DropdownMenuTrigger } from "@/kit/dropdown-menu";
import { formatRelativeDate } from "@/kit/utils";
import { OptionsButton } from "./options-button";
import { chatsWord } from "./project-lists";

export interface ProjectCardProps {
  project: Project;
  chatCount: number;
  vuri: VuriController;
  onOpen(): void;
  onDelete(): void;
}

export function ProjectMark({ project, className }: { project: Project; className?: string }) {
  if (project.emoji) return <span aria-hidden className={className}>{project.emoji}</span>;
  const Icon = project.kind === "bot" ? BotIcon : FolderIcon;
  return <Icon aria-hidden className={className} />;
}

export function ProjectCard({ project, chatCount, vuri, onOpen, onDelete }: ProjectCardProps) {
  return (
    <div
      role="button"
      tabIndex={0}
      data-slot="project-card"
      aria-label={project.name}
      onClick={onOpen}
      onKeyDown={(event) => {
        if (event.target !== event.currentTarget || (event.key !== "Enter" && event.key !== " ")) return;
        event.preventDefault();
        onOpen();
      }}
      className="group relative flex min-h-28 cursor-pointer flex-col gap-1 rounded-xl border bg-card p-4 text-left outline-none hover:bg-accent/50 focus-visible:ring-[3px] focus-visible:ring-ring/50"
    >
      <div className="flex items-center gap-2 pr-8">
        <ProjectMark project={project} className="size-4 shrink-0 text-muted-foreground" />
        <span className="truncate font-medium">{project.name}</span>
        {project.pinned && <PinIcon aria-label="Pinned" role="img" className="size-3.5 shrink-0 text-muted-foreground" />}
      </div>
      {project.description && <p className="line-clamp-2 text-sm text-muted-foreground">{project.description}</p>}
      <p className="mt-auto text-xs text-muted-foreground">
        {chatsWord(chatCount)} · Updated {formatRelativeDate(project.updatedAt)}
      </p>
      <div className="absolute top-3 right-3" onClick={(event) => event.stopPropagation()} onKeyDown={(event) => event.stopPropagation()}>
        <DropdownMenu>
          <DropdownMenuTrigger asChild>
            <OptionsButton label={`Options for ${project.name}`} />
          </DropdownMenuTrigger>
          <DropdownMenuContent align="end">
            {!project.archived && (
              <DropdownMenuItem onSelect={() => vuri.setProjectPinned(project.id, !project.pinned)}>{project.pinned ? "Unpin" : "Pin"}</DropdownMenuItem>
            )}
            <DropdownMenuItem onSelect={() => vuri.setProjectArchived(project.id, !project.archived)}>{project.archived ? "Unarchive" : "Archive"}</DropdownMenuItem>
            <DropdownMenuSeparator />
            <DropdownMenuItem variant="destructive" onSelect={onDelete}>
              Delete
            </DropdownMenuItem>
          </DropdownMenuContent>
        </DropdownMenu>
      </div>
    </div>
  );
}
