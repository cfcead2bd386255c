// How much of a project or bot reaches a model. Everything is counted in UTF-16 code units, the way the
// page's strings count, and every cut leaves a visible marker so the model knows something is missing.

import { cutUnits } from "@/records/text-cut";

export interface ContextBudget {
  instructions: number;
  files: number;
}

export interface ProjectLike {
  name: string;
  kind?: "project" | "bot";
  description?: string;
  instructions?: string;
}

export interface ProjectFileLike {
  name: string;
  text: string;
  createdAt: number;
}

export interface PackedProject {
  name: string;
  bot?: true;
  description?: string;
  instructions?: string;
  files: { name: string; text: string }[];
  truncated: boolean;
}

export const CUT_MARKER = "(truncated)";
export const CLOUD_PROJECT_BUDGET: ContextBudget = { instructions: 4000, files: 16000 };
export const MAX_PROJECT_FILE_BYTES = 200_000;

/** Keeps the first `limit` code units (never half a surrogate pair) and marks the cut. */
export function cutToBudget(text: string, limit: number): { text: string; cut: boolean } {
  if (text.length <= limit) return { text, cut: false };
  return { text: `${cutUnits(text, limit).trimEnd()}\n${CUT_MARKER}`, cut: true };
}

export function packProjectContext(
  project: ProjectLike,
  files: readonly ProjectFileLike[],
  budget: ContextBudget,
): PackedProject {
  let truncated = false;
  let instructions: string | undefined;
  const givenInstructions = (project.instructions ?? "").trim();
  if (givenInstructions !== "") {
    const cut = cutToBudget(givenInstructions, budget.instructions);
    instructions = cut.text;
    truncated ||= cut.cut;
  }

  const packedFiles: { name: string; text: string }[] = [];
  let remaining = budget.files;
  const newestFirst = [...files].sort((a, b) => b.createdAt - a.createdAt);
  for (const file of newestFirst) {
    const text = file.text.trim();
    if (text === "") continue;
    if (remaining <= 0) {
      truncated = true;
      break;
    }
    const cut = cutToBudget(text, remaining);
    truncated ||= cut.cut;
    packedFiles.push({ name: file.name, text: cut.text });
    remaining -= cut.text.length;
  }

  // Built field by field so the JSON sent to the cloud keeps this order.
  const packed: Partial<PackedProject> & { name: string } = { name: project.name };
  if (project.kind === "bot") packed.bot = true;
  const description = (project.description ?? "").trim();
  if (description !== "") packed.description = description;
  if (instructions !== undefined) packed.instructions = instructions;
  packed.files = packedFiles;
  packed.truncated = truncated;
  return packed as PackedProject;
}

export function projectFilesOverBudget(files: readonly { text: string }[], budget: ContextBudget): boolean {
  return files.reduce((sum, file) => sum + file.text.trim().length, 0) > budget.files;
}
