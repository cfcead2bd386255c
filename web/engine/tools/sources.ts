// The web pages a reply drew on, gathered from its web tools' inputs and outputs for the sources list.

import { hostLabel, listField } from "./activity-labels";
import type { ToolStep } from "@/records/agent-types";

export interface SourceLink {
  url: string;
  title: string;
}

export const MAX_SOURCES = 12;

const WEB_TOOLS_WITH_SOURCES = new Set(["web_search", "web_fetch", "web_decisions"]);
const MAX_WALK_DEPTH = 6;
const MARKDOWN_LINK = /\[([^\]\n]{1,200})\]\((https?:\/\/[^\s)]*)/gi;
const BARE_ADDRESS = /https?:\/\/[^\s"'<>)\]]*/gi;

const SENTENCE_END = new Set([")", ".", ",", ";", "]"]);

/** An http(s) address without its fragment and without punctuation that ended the sentence around it. */
export function normalizeSourceUrl(raw: string): string | undefined {
  // A loop from the end, not a pattern anchored at the end: that one rescans a long run of these
  // characters from each of them when the run does not reach the end.
  let end = raw.length;
  while (end > 0 && SENTENCE_END.has(raw[end - 1])) end--;
  const trimmed = raw.slice(0, end);
  let url: URL;
  try {
    url = new URL(trimmed);
  } catch {
    return undefined;
  }
  if (url.protocol !== "http:" && url.protocol !== "https:") return undefined;
  url.hash = "";
  return url.href;
}

function nonBlank(value: unknown): string | undefined {
  return typeof value === "string" && value.trim() !== "" ? value.trim() : undefined;
}

class SourceList {
  private readonly entries: SourceLink[] = [];
  private readonly byUrl = new Map<string, SourceLink>();

  add(raw: string, title: string | undefined): void {
    const url = normalizeSourceUrl(raw);
    if (url === undefined) return;
    const host = hostLabel(url);
    const named = title ?? host;
    const held = this.byUrl.get(url);
    if (!held) {
      const entry = { url, title: named };
      this.entries.push(entry);
      this.byUrl.set(url, entry);
    } else if (held.title === host && named !== host) {
      // A page first seen as a bare address keeps its place but takes the real title found later.
      held.title = named;
    }
  }

  walk(value: unknown, depth: number): void {
    if (depth > MAX_WALK_DEPTH || value === null || typeof value !== "object") return;
    if (Array.isArray(value)) {
      for (const item of value) this.walk(item, depth + 1);
      return;
    }
    const record = value as Record<string, unknown>;
    const address = nonBlank(record.url) ?? nonBlank(record.link);
    if (address !== undefined) this.add(address, nonBlank(record.title) ?? nonBlank(record.name));
    for (const [key, child] of Object.entries(record)) {
      if (key !== "url") this.walk(child, depth + 1);
    }
  }

  scan(text: string): void {
    for (const match of text.matchAll(MARKDOWN_LINK)) this.add(match[2], nonBlank(match[1]));
    for (const match of text.matchAll(BARE_ADDRESS)) this.add(match[0], undefined);
  }

  first(count: number): SourceLink[] {
    return this.entries.slice(0, count).map((entry) => ({ ...entry }));
  }
}

function parseJson(text: string): { ok: true; value: unknown } | { ok: false } {
  try {
    return { ok: true, value: JSON.parse(text) };
  } catch {
    return { ok: false };
  }
}

export function collectSources(steps: readonly ToolStep[]): SourceLink[] {
  const list = new SourceList();
  for (const step of steps) {
    if (!WEB_TOOLS_WITH_SOURCES.has(step.name)) continue;
    const input = step.input !== null && typeof step.input === "object" ? (step.input as Record<string, unknown>) : {};
    if (step.name === "web_fetch") {
      for (const url of listField(input, "urls")) list.add(url, undefined);
    }
    if (typeof step.output !== "string") continue;
    const parsed = parseJson(step.output);
    if (parsed.ok) list.walk(parsed.value, 0);
    else list.scan(step.output);
  }
  return list.first(MAX_SOURCES);
}
