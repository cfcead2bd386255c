// Projects and bots: the records as the controller creates and changes them, which memory facts a chat
// in one of them sees, and the context a turn or a scheduled task receives.

import { makeId } from "@/records/ids";
import type { MemoryFact } from "./memory-facts";
import { packProjectContext } from "./project-context";
import { cutUnits } from "@/records/text-cut";

export interface Project {
  id: string;
  name: string;
  kind?: "bot";
  description?: string;
  instructions?: string;
  useAccountMemory: boolean;
  createdAt: number;
  updatedAt: number;
  pinned?: boolean;
  archived?: boolean;
  emoji?: string;
  greeting?: string;
}

export interface ProjectFile {
  id: string;
  projectId: string;
  name: string;
  mediaType: string;
  bytes: number;
  text: string;
  createdAt: number;
}

export interface TurnProject {
  name: string;
  bot?: true;
  description?: string;
  instructions?: string;
  files: { name: string; text: string; createdAt: number }[];
}

const MAX_GREETING = 200;
const BOT_COPY_BUDGET = { instructions: 10_000, files: 20_000 };
const BOT_COPY_MEMORY_BUDGET = 4_000;

export function newProject(name: string, description: string | undefined, now: number): Project {
  const project: Project = { id: makeId("prj"), name: name.trim(), useAccountMemory: true, createdAt: now, updatedAt: now };
  const text = description?.trim();
  if (text) project.description = text;
  return project;
}

export interface BotOptions {
  emoji?: string;
  greeting?: string;
  instructions?: string;
}

export function newBot(name: string, options: BotOptions, now: number): Project {
  const bot: Project = { id: makeId("prj"), name: name.trim(), kind: "bot", useAccountMemory: false, createdAt: now, updatedAt: now };
  const emoji = options.emoji?.trim();
  if (emoji) bot.emoji = Array.from(emoji).slice(0, 2).join("");
  const greeting = options.greeting?.trim();
  if (greeting) bot.greeting = cutUnits(greeting, MAX_GREETING);
  const instructions = options.instructions?.trim();
  if (instructions) bot.instructions = instructions;
  return bot;
}

export function newProjectFile(projectId: string, file: { name: string; mediaType: string; text: string }, now: number): ProjectFile {
  return {
    id: makeId("pfl"),
    projectId,
    name: file.name,
    mediaType: file.mediaType,
    bytes: new TextEncoder().encode(file.text).length,
    text: file.text,
    createdAt: now,
  };
}

export function factsInScope(facts: readonly MemoryFact[], project: Project | null | undefined): MemoryFact[] {
  if (!project) return facts.filter((f) => f.projectId === undefined);
  return facts.filter((f) => f.projectId === project.id || (f.projectId === undefined && project.useAccountMemory));
}

export const accountFacts = (facts: readonly MemoryFact[]) => facts.filter((f) => f.projectId === undefined);
export const projectFacts = (facts: readonly MemoryFact[], projectId: string) => facts.filter((f) => f.projectId === projectId);
export const projectFilesOf = (files: readonly ProjectFile[], projectId: string) => files.filter((f) => f.projectId === projectId);
export const botsOf = (projects: readonly Project[]) => projects.filter((p) => p.kind === "bot");
export const plainProjectsOf = (projects: readonly Project[]) => projects.filter((p) => p.kind !== "bot");

export function sortPinnedRecent<T extends { pinned?: boolean; updatedAt: number }>(items: readonly T[]): T[] {
  return [...items].sort((a, b) => Number(Boolean(b.pinned)) - Number(Boolean(a.pinned)) || b.updatedAt - a.updatedAt);
}

export function projectForTurn(project: Project, files: readonly ProjectFile[]): TurnProject {
  const context: TurnProject = { name: project.name, files: [] };
  if (project.kind === "bot") context.bot = true;
  if (project.description) context.description = project.description;
  if (project.instructions) context.instructions = project.instructions;
  context.files = projectFilesOf(files, project.id).map(({ name, text, createdAt }) => ({ name, text, createdAt }));
  return context;
}

export interface BotCopy {
  name: string;
  instructions: string;
  memory?: string[];
  files?: { name: string; text: string }[];
}

export function cloudBotCopy(
  bot: Project,
  facts: readonly MemoryFact[],
  files: readonly ProjectFile[],
  options: { memory: boolean; files: boolean },
): BotCopy {
  const packed = packProjectContext(
    { name: bot.name, kind: "bot", instructions: bot.instructions },
    projectFilesOf(files, bot.id),
    BOT_COPY_BUDGET,
  );
  const copy: BotCopy = { name: cutUnits(bot.name, 80), instructions: packed.instructions ?? "" };
  if (options.memory) {
    const memory: string[] = [];
    let left = BOT_COPY_MEMORY_BUDGET;
    for (const fact of factsInScope(facts, bot)) {
      const text = fact.text.trim();
      if (!fact.enabled || text === "" || text.length > left) continue;
      memory.push(text);
      left -= text.length;
    }
    copy.memory = memory;
  }
  if (options.files) copy.files = packed.files;
  return copy;
}
