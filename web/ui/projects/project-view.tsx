// One project's (or bot's) page: its header and options, its description, files, instructions and memory,
// and its chats.

import { EllipsisIcon, FolderIcon, PinIcon } from "lucide-react";
import { useState } from "react";
import type { VuriController } from "@/engine/controller/controller";
import type { Thread } from "@/records/controller-types";
import { projectFacts, projectFilesOf } from "@/engine/prompts/projects";
import { Button } from "@/kit/button";
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuSeparator, DropdownMenuTrigger } from "@/kit/dropdown-menu";
import { byPinnedThenRecent, formatRelativeDate } from "@/kit/utils";
import { ChatMenu } from "./chat-menu";
import { OptionsButton } from "./options-button";
import { DeleteProjectDialog, ProjectDialog } from "./project-dialog";
import { ProjectFilesDialog } from "./project-files-dialog";
import { ProjectMemoryDialog } from "./project-memory-dialog";
import { AddProjectTextDialog, ProjectInstructionsDialog } from "./project-text-dialogs";

export interface ProjectViewProps {
  vuri: VuriController;
  projectId: string;
  onOpenChat(id: string): void;
  onNewChat(): void;
  onGone(): void;
  onOpenAccountMemory(): void;
}

type OpenDialog = "edit" | "delete" | "files" | "text" | "instructions" | "memory" | null;

const countLabel = (label: string, count: number) => (count > 0 ? `${label} ${count}` : label);

export function ProjectView({ vuri, projectId, onOpenChat, onNewChat, onGone, onOpenAccountMemory }: ProjectViewProps) {
  const [dialog, setDialog] = useState<OpenDialog>(null);
  const project = vuri.projects.find((p) => p.id === projectId);
  if (!project) {
    return (
      <div className="flex flex-1 flex-col items-center justify-center gap-3">
        <p className="text-sm text-muted-foreground">This project was deleted.</p>
        <Button variant="outline" onClick={onGone}>
          All projects
        </Button>
      </div>
    );
  }
  const chats = vuri.threads.filter((t) => t.projectId === projectId).sort(byPinnedThenRecent);
  const files = projectFilesOf(vuri.projectFiles, projectId);
  const facts = projectFacts(vuri.memory, projectId);
  const dialogState = (name: Exclude<OpenDialog, null>) => ({ open: dialog === name, onOpenChange: (open: boolean) => setDialog(open ? name : null) });

  return (
    <div data-slot="project-view" className="min-h-0 flex-1 overflow-y-auto">
      <div className="mx-auto grid max-w-[48rem] gap-5 px-4 py-6">
        <header className="flex items-start gap-3">
          <span className="flex size-10 shrink-0 items-center justify-center rounded-lg bg-muted text-lg">
            <FolderIcon className="size-5" />
          </span>
          <div className="min-w-0 flex-1">
            <h1 className="truncate text-2xl font-semibold">{project.name}</h1>
            {project.archived && <p className="text-xs text-muted-foreground">Archived</p>}
          </div>
          <Button
            variant="ghost"
            size="icon"
            aria-label={project.pinned ? "Unpin project" : "Pin project"}
            aria-pressed={project.pinned === true}
            disabled={project.archived === true}
            onClick={() => vuri.setProjectPinned(project.id, !project.pinned)}
          >
            <PinIcon />
          </Button>
          <DropdownMenu>
            <DropdownMenuTrigger asChild>
              <Button variant="ghost" size="icon" aria-label="Project options">
                <EllipsisIcon />
              </Button>
            </DropdownMenuTrigger>
            <DropdownMenuContent align="end">
              <DropdownMenuItem onSelect={() => setDialog("edit")}>Edit details</DropdownMenuItem>
              <DropdownMenuItem onSelect={() => vuri.setProjectArchived(project.id, !project.archived)}>{project.archived ? "Unarchive" : "Archive"}</DropdownMenuItem>
              <DropdownMenuSeparator />
              <DropdownMenuItem variant="destructive" onSelect={() => setDialog("delete")}>
                Delete
              </DropdownMenuItem>
            </DropdownMenuContent>
          </DropdownMenu>
        </header>
        {project.description && <p className="text-sm whitespace-pre-line text-muted-foreground">{project.description}</p>}
        <div className="flex flex-wrap gap-2">
          <Button variant="outline" className="rounded-full" onClick={() => setDialog("files")}>
            {countLabel("Add files", files.length)}
          </Button>
          <Button variant="outline" className="rounded-full" onClick={() => setDialog("instructions")}>
            {project.instructions ? "Edit instructions" : "Add instructions"}
          </Button>
          <Button variant="outline" className="rounded-full" onClick={() => setDialog("memory")}>
            {countLabel("View memory", facts.length)}
          </Button>
        </div>
        <section aria-labelledby="project-chats" className="grid gap-2">
          <div className="flex items-center justify-between">
            <h2 id="project-chats" className="font-medium">
              Chats
            </h2>
            <Button size="sm" onClick={onNewChat}>
              New chat
            </Button>
          </div>
          {chats.length === 0 ? (
            <div className="rounded-xl border py-8 text-center">
              <p className="font-medium">{vuri.assistantName ? `Ask ${vuri.assistantName} anything` : "Ask anything"}</p>
              <p className="text-sm text-muted-foreground">Chats in this project will show up here.</p>
            </div>
          ) : (
            <ul aria-label="Project chats" className="grid gap-0.5">
              {chats.map((thread) => (
                <ProjectChatRow key={thread.id} thread={thread} vuri={vuri} onOpen={() => onOpenChat(thread.id)} />
              ))}
            </ul>
          )}
        </section>
      </div>
      <ProjectDialog
        project={project}
        {...dialogState("edit")}
        onSave={(name, description) => vuri.updateProject(project.id, { name, description: description === "" ? undefined : description })}
      />
      <DeleteProjectDialog
        project={dialog === "delete" ? project : null}
        onOpenChange={(open) => !open && setDialog(null)}
        onConfirm={() => {
          vuri.deleteProject(project.id);
          onGone();
        }}
      />
      <ProjectFilesDialog project={project} vuri={vuri} {...dialogState("files")} onAddText={() => setDialog("text")} />
      <AddProjectTextDialog {...dialogState("text")} onAdd={(file) => vuri.addProjectFile(project.id, file)} />
      <ProjectInstructionsDialog project={project} {...dialogState("instructions")} onSave={(instructions) => vuri.updateProject(project.id, { instructions })} />
      <ProjectMemoryDialog project={project} vuri={vuri} {...dialogState("memory")} onOpenAccountMemory={onOpenAccountMemory} />
    </div>
  );
}

function ProjectChatRow({ thread, vuri, onOpen }: { thread: Thread; vuri: VuriController; onOpen(): void }) {
  const [menuOpen, setMenuOpen] = useState(false);
  return (
    <li data-menu-open={menuOpen || undefined} className="group relative flex items-center rounded-lg hover:bg-accent">
      <button type="button" onClick={onOpen} className="flex min-w-0 flex-1 items-center gap-2 rounded-lg px-3 py-2.5 text-left text-sm outline-none focus-visible:ring-[3px] focus-visible:ring-ring/50">
        {thread.pinned && <PinIcon aria-label="Pinned" className="size-3.5 shrink-0 text-muted-foreground" />}
        <span className="min-w-0 flex-1 truncate">{thread.title}</span>
        <span className="text-xs text-muted-foreground group-hover:invisible group-focus-within:invisible group-data-[menu-open]:invisible">{formatRelativeDate(thread.updatedAt)}</span>
      </button>
      <span className="absolute right-2">
        <ChatMenu
          thread={thread}
          vuri={vuri}
          onOpenChange={setMenuOpen}
          trigger={
            <OptionsButton label={`Options for ${thread.title}`} />
          }
        />
      </span>
    </li>
  );
}
