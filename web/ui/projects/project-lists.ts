// What the projects, bots and recents screens list: the filters, the search and the texts shown when
// nothing is left, kept apart from the screens so the rules can be checked on their own.

import type { Thread } from "@/records/controller-types";
import { botsOf, plainProjectsOf, sortPinnedRecent, type Project } from "@/engine/prompts/projects";
import { byPinnedThenRecent } from "@/kit/utils";

export type ProjectFilter = "all" | "pinned" | "archived";
export const PROJECT_FILTERS: readonly ProjectFilter[] = ["all", "pinned", "archived"];

export const kindWord = (bots: boolean) => (bots ? "bot" : "project");

const matches = (query: string, ...texts: (string | undefined)[]) => {
  const needle = query.trim().toLowerCase();
  return needle === "" || texts.some((text) => (text ?? "").toLowerCase().includes(needle));
};

export function projectsOfKind(projects: readonly Project[], bots: boolean): Project[] {
  return bots ? botsOf(projects) : plainProjectsOf(projects);
}

export function filterProjects(projects: readonly Project[], filter: ProjectFilter, query: string): Project[] {
  const kept = projects.filter((p) => {
    if (filter === "archived" ? !p.archived : p.archived) return false;
    if (filter === "pinned" && !p.pinned) return false;
    return matches(query, p.name, p.description);
  });
  return sortPinnedRecent(kept);
}

/** The line shown when the filters leave nothing; none for the unfiltered list. */
export function noMatchText(bots: boolean, filter: ProjectFilter, query: string): string | null {
  const word = kindWord(bots);
  if (query.trim() !== "") return `No ${word}s match “${query}”.`;
  if (filter === "pinned") return `No pinned ${word}s.`;
  if (filter === "archived") return `No archived ${word}s.`;
  return null;
}

/** Every chat of the project, archived ones too. */
export const chatCount = (threads: readonly Thread[], projectId: string) => threads.filter((t) => t.projectId === projectId).length;

export const chatsWord = (count: number) => `${count} ${count === 1 ? "chat" : "chats"}`;

export type RecentsFilter = "active" | "archived";

export function shownRecents(threads: readonly Thread[], filter: RecentsFilter, query: string): Thread[] {
  return threads.filter((t) => (filter === "archived" ? t.archived === true : !t.archived) && matches(query, t.title)).sort(byPinnedThenRecent);
}

/** The selected chats that are shown: a search hides some, and those drop out of the count and the actions. */
export const visibleSelection = (shown: readonly Thread[], selected: ReadonlySet<string>) => shown.filter((t) => selected.has(t.id)).map((t) => t.id);

export function recentsEmptyText(filter: RecentsFilter, query: string): string {
  if (query.trim() !== "") return `No chats match “${query}”.`;
  return filter === "archived" ? "No archived chats." : "No chats yet.";
}

/** The projects and bots a chat can move to: those not archived, plus its own. */
export function moveTargets(projects: readonly Project[], thread: Thread): Project[] {
  return sortPinnedRecent(projects.filter((p) => !p.archived || p.id === thread.projectId));
}

/** The UTF-8 size of a text, as the project file cap counts it. */
export const utf8Bytes = (text: string) => new TextEncoder().encode(text).length;
