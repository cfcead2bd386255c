// The screens the app shell switches between, and the header's title for each.

import { PRIVATE_CHAT_TITLE } from "@/engine/controller/controller";

export type ShellView = "chats" | "projects" | "bots" | "project" | "recents" | "tasks" | "apps" | "artifacts" | "settings";

const TITLES: Record<Exclude<ShellView, "chats" | "project">, string> = {
  projects: "Projects",
  bots: "Bots",
  recents: "Recents",
  tasks: "Scheduled",
  apps: "Connectors",
  artifacts: "Artifacts",
  settings: "Settings",
};

export interface TitleInputs {
  view: ShellView;
  /** The open project's name, or null when it is gone; only read for the "project" view. */
  openProjectName: string | null;
  /** Whether the "project" view has a project id at all (without one it shows what "chats" shows). */
  hasOpenProject: boolean;
  isPrivate: boolean;
  activeTitle: string | null;
}

export function headerTitle({ view, openProjectName, hasOpenProject, isPrivate, activeTitle }: TitleInputs): string {
  if (view === "project" && hasOpenProject) return openProjectName ?? "Project";
  if (view === "chats" || view === "project") return isPrivate ? PRIVATE_CHAT_TITLE : (activeTitle ?? "");
  return TITLES[view];
}
