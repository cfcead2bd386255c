// The "Projects" or "Bots" screen: the filters, a search over names and descriptions, and the cards.

import { FolderIcon, PlusIcon } from "lucide-react";
import { useState } from "react";
import type { VuriController } from "@/engine/controller/controller";
import type { Project } from "@/engine/prompts/projects";
import { Button } from "@/kit/button";
import { FilterButtons } from "./filter-buttons";
import { ProjectCard } from "./project-card";
import { DeleteProjectDialog, ProjectDialog } from "./project-dialog";
import { chatCount, filterProjects, kindWord, noMatchText, PROJECT_FILTERS, projectsOfKind, type ProjectFilter } from "./project-lists";

export interface ProjectsViewProps {
  vuri: VuriController;
  onOpenProject(id: string): void;
  bots?: boolean;
}

export function ProjectsView({ vuri, onOpenProject, bots = false }: ProjectsViewProps) {
  const [filter, setFilter] = useState<ProjectFilter>("all");
  const [query, setQuery] = useState("");
  const [creating, setCreating] = useState(false);
  const [deleting, setDeleting] = useState<Project | null>(null);
  const word = kindWord(bots);
  const ofKind = projectsOfKind(vuri.projects, bots);
  const shown = filterProjects(ofKind, filter, query);
  const emptyLine = noMatchText(bots, filter, query);

  const newButton = (
    <Button onClick={() => setCreating(true)}>
      <PlusIcon /> New {word}
    </Button>
  );

  return (
    <div data-slot="projects-view" className="min-h-0 flex-1 overflow-y-auto">
      <div className="mx-auto grid max-w-[56rem] gap-4 px-4 py-6">
        <div className="flex items-center justify-between gap-2">
          <h1 className="text-xl font-semibold">{bots ? "Bots" : "Projects"}</h1>
          {newButton}
        </div>
        {ofKind.length === 0 ? (
          <div className="flex flex-col items-center gap-2 rounded-xl border py-12 text-center">
            <FolderIcon className="size-6 text-muted-foreground" />
            <p className="font-medium">{`No ${word}s yet`}</p>
            <p className="max-w-sm text-sm text-muted-foreground">
              {bots
                ? "A bot is a separate persona with its own instructions, memory and scheduled tasks."
                : "Group chats around a goal, with instructions, files and memory used in every chat in the project."}
            </p>
            {newButton}
          </div>
        ) : (
          <>
            <div className="flex flex-wrap items-center gap-2">
              <FilterButtons<ProjectFilter> filters={PROJECT_FILTERS} value={filter} onChange={setFilter} />
              <input
                aria-label={`Search ${word}s`}
                placeholder={`Search ${word}s`}
                value={query}
                onChange={(event) => setQuery(event.target.value)}
                onKeyDown={(event) => event.key === "Escape" && setQuery("")}
                className="ml-auto h-9 w-56 rounded-md border bg-transparent px-3 text-sm outline-none focus-visible:ring-[3px] focus-visible:ring-ring/50"
              />
            </div>
            {shown.length === 0 && emptyLine !== null && <p className="py-8 text-center text-sm text-muted-foreground">{emptyLine}</p>}
            <div className="grid gap-3 md:grid-cols-2">
              {shown.map((project) => (
                <ProjectCard
                  key={project.id}
                  project={project}
                  chatCount={chatCount(vuri.threads, project.id)}
                  vuri={vuri}
                  onOpen={() => onOpenProject(project.id)}
                  onDelete={() => setDeleting(project)}
                />
              ))}
            </div>
          </>
        )}
      </div>
      <ProjectDialog
        open={creating}
        onOpenChange={setCreating}
        bot={bots}
        onSave={(name, description) => onOpenProject(vuri.createProject(name, description))}
        onSaveBot={(name, options) => onOpenProject(vuri.createBot(name, options))}
      />
      <DeleteProjectDialog project={deleting} onOpenChange={(open) => !open && setDeleting(null)} onConfirm={() => deleting && vuri.deleteProject(deleting.id)} />
    </div>
  );
}
