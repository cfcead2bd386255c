// What the sidebar lists: the ten most relevant chats and the pinned projects and bots.

import type { Thread } from "@/records/controller-types";
import { sortPinnedRecent } from "@/engine/prompts/projects";
import type { Project } from "@/engine/prompts/projects";
import { byPinnedThenRecent } from "@/kit/utils";

export const RECENTS_LIMIT = 10;

export function sidebarRecents(threads: readonly Thread[]): Thread[] {
  return threads.filter((thread) => !thread.archived).sort(byPinnedThenRecent).slice(0, RECENTS_LIMIT);
}

export function pinnedProjects(projects: readonly Project[]): Project[] {
  return sortPinnedRecent(projects.filter((project) => project.pinned && !project.archived));
}
