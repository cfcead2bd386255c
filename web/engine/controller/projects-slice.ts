// Projects and bots with their files. Deleting one takes its files and facts along and frees its chats.

import { newBot, newProject, newProjectFile, type BotOptions, type Project } from "@/engine/prompts/projects";
import type { Slice, SliceContext } from "./slice";
import type { ControllerState } from "./store-types";

/** The patch that applies a change to the project or bot with this id. */
export function projectChange(state: ControllerState, id: string, change: (p: Project) => Project): Partial<ControllerState> {
  return { projects: state.projects.map((p) => (p.id === id ? change(p) : p)) };
}

export function projectsSlice(ctx: SliceContext) {
  const updateProject = (id: string, change: (p: Project) => Project) => ctx.update((s) => projectChange(s, id, change));

  const operations = {
    createProject: (name: string, description?: string): string => {
      const project = newProject(name, description, ctx.deps.now());
      ctx.update((s) => ({ projects: [project, ...s.projects] }));
      return project.id;
    },

    createBot: (name: string, options: BotOptions = {}): string => {
      const bot = newBot(name, options, ctx.deps.now());
      ctx.update((s) => ({ projects: [bot, ...s.projects] }));
      return bot.id;
    },

    updateProject: (id: string, changes: Partial<Omit<Project, "id">>): void =>
      updateProject(id, (p) => ({ ...p, ...changes, updatedAt: ctx.deps.now() })),

    setProjectPinned: (id: string, pinned: boolean): void => updateProject(id, (p) => ({ ...p, pinned })),

    setProjectArchived: (id: string, archived: boolean): void =>
      updateProject(id, (p) => ({ ...p, archived, ...(archived ? { pinned: false } : {}) })),

    deleteProject: (id: string): void => {
      ctx.update((s) => ({
        projects: s.projects.filter((p) => p.id !== id),
        projectFiles: s.projectFiles.filter((f) => f.projectId !== id),
        memory: s.memory.filter((f) => f.projectId !== id),
        threads: s.threads.map((t) => {
          if (t.projectId !== id) return t;
          const { projectId: _gone, ...rest } = t;
          return rest;
        }),
        ...(s.newChatProject === id ? { newChatProject: null } : {}),
      }));
    },

    addProjectFile: (projectId: string, file: { name: string; mediaType: string; text: string }): void => {
      const now = ctx.deps.now();
      const record = newProjectFile(projectId, file, now);
      ctx.update((s) => ({
        projectFiles: [...s.projectFiles, record],
        projects: s.projects.map((p) => (p.id === projectId ? { ...p, updatedAt: now } : p)),
      }));
    },

    removeProjectFile: (id: string): void => ctx.update((s) => ({ projectFiles: s.projectFiles.filter((f) => f.id !== id) })),
  };
  return { operations } satisfies Slice<typeof operations>;
}
