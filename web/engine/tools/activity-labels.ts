// Plain-words lines for a reply's tool work: what one call does or did, and one summary line for all of
// a reply's calls. Inputs come from the model, so every field is read defensively.

import type { ToolStep } from "@/records/agent-types";

export interface ActivityLabel {
  done: string;
  running: string;
  detail?: string;
}

type Input = Record<string, unknown>;

function textField(input: Input, key: string): string | undefined {
  const value = input[key];
  if (typeof value !== "string" || value.trim() === "") return undefined;
  return value.trim();
}

export function listField(input: Input, key: string): string[] {
  const value = input[key];
  if (!Array.isArray(value)) return [];
  return value.filter((item): item is string => typeof item === "string" && item.trim() !== "").map((s) => s.trim());
}

/** The host name without a leading "www."; text that does not parse as an address is returned as it is. */
export function hostLabel(address: string): string {
  try {
    return new URL(address).hostname.replace(/^www\./i, "");
  } catch {
    return address;
  }
}

function firstText(input: Input, ...keys: string[]): string | undefined {
  for (const key of keys) {
    const value = textField(input, key);
    if (value !== undefined) return value;
  }
  return undefined;
}

function joined(list: string[], separator: string): string | undefined {
  return list.length > 0 ? list.join(separator) : undefined;
}

interface FixedLabel {
  done: string;
  running: string;
  detail?: (input: Input) => string | undefined;
}

const field =
  (...keys: string[]) =>
  (input: Input) =>
    firstText(input, ...keys);

const FIXED_LABELS: Record<string, FixedLabel> = {
  web_search: {
    done: "Searched the web",
    running: "Searching the web",
    detail: (input) => joined(listField(input, "search_queries"), " · ") ?? textField(input, "objective"),
  },
  web_decisions: {
    done: "Compared options on the web",
    running: "Comparing options on the web",
    detail: field("objective", "question"),
  },
  gmail_list_messages: { done: "Checked Gmail", running: "Checking Gmail", detail: field("query") },
  gmail_read_message: { done: "Read an email", running: "Reading an email" },
  gmail_draft_reply: { done: "Drafted a reply", running: "Drafting a reply" },
  gmail_send_message: { done: "Sent an email", running: "Sending an email", detail: field("to", "recipient_email") },
  calendar_list_events: { done: "Checked the calendar", running: "Checking the calendar" },
  calendar_create_event: {
    done: "Added a calendar event",
    running: "Adding a calendar event",
    detail: field("summary", "title"),
  },
  apple_calendar_list_events: {
    done: "Checked Apple Calendar",
    running: "Checking Apple Calendar",
    detail: field("query"),
  },
  apple_calendar_create_event: {
    done: "Added an Apple Calendar event",
    running: "Adding an Apple Calendar event",
    detail: field("title"),
  },
  apple_mail_search: { done: "Searched Apple Mail", running: "Searching Apple Mail", detail: field("query") },
  apple_mail_send: {
    done: "Sent an email",
    running: "Sending an email",
    detail: (input) => joined(listField(input, "to"), ", "),
  },
  apple_notes_search: { done: "Searched Apple Notes", running: "Searching Apple Notes", detail: field("query") },
  apple_notes_create: { done: "Created an Apple Note", running: "Creating an Apple Note", detail: field("title") },
  apple_reminders_create: { done: "Added a reminder", running: "Adding a reminder", detail: field("title") },
  apple_alarm_set: { done: "Set an alarm", running: "Setting an alarm", detail: field("label") },
  enable_apple_apps: { done: "Asked to turn on iPhone apps", running: "Waiting for you to turn on iPhone apps" },
  get_current_time: { done: "Checked the time", running: "Checking the time" },
  slack_list_messages: { done: "Read Slack", running: "Reading Slack", detail: field("channel") },
  slack_post_message: { done: "Posted to Slack", running: "Posting to Slack", detail: field("channel") },
  notion_search_pages: { done: "Searched Notion", running: "Searching Notion", detail: field("query") },
  notion_create_page: { done: "Created a Notion page", running: "Creating a Notion page", detail: field("title") },
  drive_search_files: { done: "Searched Google Drive", running: "Searching Google Drive", detail: field("query") },
};

function readableName(name: string): string {
  const spaced = name.replace(/[_-]+/g, " ").trim();
  return spaced.charAt(0).toUpperCase() + spaced.slice(1);
}

function withDetail(done: string, running: string, detail: string | undefined): ActivityLabel {
  return detail ? { done, running, detail } : { done, running };
}

export function toolActivityLabel(name: string, input: unknown): ActivityLabel {
  const fields: Input = input !== null && typeof input === "object" && !Array.isArray(input) ? (input as Input) : {};
  if (name === "web_fetch") {
    const urls = listField(fields, "urls");
    const many = urls.length > 1;
    return withDetail(
      many ? `Read ${urls.length} pages` : "Read a page",
      many ? `Reading ${urls.length} pages` : "Reading a page",
      joined(urls.map(hostLabel), ", "),
    );
  }
  const fixed = Object.hasOwn(FIXED_LABELS, name) ? FIXED_LABELS[name] : undefined;
  if (fixed) return withDetail(fixed.done, fixed.running, fixed.detail?.(fields));
  const readable = readableName(name);
  return { done: `Used ${readable}`, running: `Using ${readable}` };
}

function lowerFirst(text: string): string {
  return text.charAt(0).toLowerCase() + text.slice(1);
}

export function summarizeToolSteps(steps: readonly ToolStep[], live: boolean): string {
  if (steps.length === 0) return "";
  const parts: { text: string; count: number }[] = [];
  steps.forEach((step, i) => {
    const label = toolActivityLabel(step.name, step.input);
    const running = live && i === steps.length - 1 && step.output === undefined;
    const text = running ? label.running : label.done;
    const last = parts[parts.length - 1];
    if (last && last.text === text) last.count += 1;
    else parts.push({ text, count: 1 });
  });
  const phrased = parts.map((p) => (p.count > 1 ? `${p.text} ${p.count} times` : p.text));
  if (phrased.length === 1) return phrased[0];
  if (phrased.length === 2) return `${phrased[0]}, then ${lowerFirst(phrased[1])}`;
  return `${phrased[0]}, then ${phrased.length - 1} more steps`;
}
