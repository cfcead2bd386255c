// Saved answers and widgets: the record, its validation and its short version history.

export type ArtifactKind = "markdown" | "html" | "code";

export interface ArtifactVersion {
  version: number;
  content: string;
  createdAt: number;
}

export interface Artifact {
  id: string;
  title: string;
  kind: ArtifactKind;
  versions: ArtifactVersion[];
  createdAt: number;
  updatedAt: number;
}

export interface ArtifactInput {
  title: string;
  kind: ArtifactKind;
  content: string;
}

export const MAX_ARTIFACT_TITLE_CHARS = 100;
export const MAX_ARTIFACT_CHARS = 100_000;
export const MAX_ARTIFACT_VERSIONS = 30;

export const ARTIFACT_KINDS: readonly ArtifactKind[] = ["markdown", "html", "code"];

export const ARTIFACT_KIND_LABELS: Record<ArtifactKind, string> = {
  markdown: "Document",
  html: "Widget",
  code: "Code",
};

export const ARTIFACT_TITLE_REQUIRED = "An artifact needs a title.";
export const ARTIFACT_EMPTY = "There is nothing to save.";
export const ARTIFACT_TOO_LONG = "That is too long to save (limit 100,000 characters).";

/** A validation failure the user can fix; callers show its message and change nothing. */
export class ArtifactError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "ArtifactError";
  }
}

/** Cuts to at most `max` UTF-16 code units without leaving half of a surrogate pair behind. */
export function cutText(text: string, max: number): string {
  if (text.length <= max) return text;
  const code = text.charCodeAt(max - 1);
  return text.slice(0, code >= 0xd800 && code <= 0xdbff ? max - 1 : max);
}

export function newArtifactId(): string {
  const bytes = new Uint8Array(8);
  globalThis.crypto.getRandomValues(bytes);
  let hex = "";
  for (const b of bytes) hex += b.toString(16).padStart(2, "0");
  return `art_${hex}`;
}

/** Returns the cleaned title; throws ArtifactError for input that cannot be saved. */
export function validateArtifactInput(title: string, content: string): string {
  const trimmed = title.trim();
  if (trimmed === "") throw new ArtifactError(ARTIFACT_TITLE_REQUIRED);
  if (content.trim() === "") throw new ArtifactError(ARTIFACT_EMPTY);
  if (content.length > MAX_ARTIFACT_CHARS) throw new ArtifactError(ARTIFACT_TOO_LONG);
  return cutText(trimmed, MAX_ARTIFACT_TITLE_CHARS);
}

export function createArtifact(input: ArtifactInput, now: number = Date.now()): Artifact {
  const title = validateArtifactInput(input.title, input.content);
  return {
    id: newArtifactId(),
    title,
    kind: input.kind,
    versions: [{ version: 1, content: input.content, createdAt: now }],
    createdAt: now,
    updatedAt: now,
  };
}

export function latestVersion(artifact: Artifact): ArtifactVersion {
  return artifact.versions[artifact.versions.length - 1];
}

/**
 * Saving unchanged content with an unchanged title returns the same record, so callers can tell
 * "nothing happened" by identity. Restoring an older version is saving its content again: it becomes
 * a new version with the next number.
 */
export function addArtifactVersion(
  artifact: Artifact,
  content: string,
  title: string = artifact.title,
  now: number = Date.now(),
): Artifact {
  const cleanTitle = validateArtifactInput(title, content);
  const latest = latestVersion(artifact);
  if (content === latest.content) {
    if (cleanTitle === artifact.title) return artifact;
    return { ...artifact, title: cleanTitle, updatedAt: now };
  }
  const versions = [...artifact.versions, { version: latest.version + 1, content, createdAt: now }];
  return {
    ...artifact,
    title: cleanTitle,
    versions: versions.slice(-MAX_ARTIFACT_VERSIONS),
    updatedAt: now,
  };
}

export function sortArtifacts(artifacts: readonly Artifact[]): Artifact[] {
  return [...artifacts].sort((a, b) => b.updatedAt - a.updatedAt);
}

const HEADING_LINE = /^#{1,6}\s+\S/;

export function titleFromText(text: string, fallback = "Untitled"): string {
  const lines = text
    .split(/\r?\n/)
    .map((line) => line.trim())
    .filter((line) => line !== "");
  const line = lines.find((l) => HEADING_LINE.test(l)) ?? lines[0] ?? "";
  const title = line
    .replace(/^#+\s*/, "")
    .replace(/[*_`>#]+/g, "")
    .trim();
  return cutText(title === "" ? fallback : title, MAX_ARTIFACT_TITLE_CHARS);
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null;
}

/** The gate for records read from local storage and from sync. */
export function isValidArtifact(value: unknown): value is Artifact {
  if (!isRecord(value)) return false;
  if (typeof value.id !== "string" || typeof value.title !== "string") return false;
  if (!ARTIFACT_KINDS.includes(value.kind as ArtifactKind)) return false;
  const versions = value.versions;
  if (!Array.isArray(versions) || versions.length === 0) return false;
  return versions.every((v) => isRecord(v) && typeof v.content === "string" && typeof v.version === "number");
}
