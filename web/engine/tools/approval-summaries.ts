// The one-line summary and the detail rows of an approval card: what the tool is about to do, in words
// the user can check before allowing it.

import { formatWhen } from "../prompts/format-when";

type Input = Record<string, unknown>;

function asInput(input: unknown): Input {
  return input !== null && typeof input === "object" && !Array.isArray(input) ? (input as Input) : {};
}

function text(input: Input, key: string): string {
  const value = input[key];
  return typeof value === "string" ? value.trim() : "";
}

const quoted = (value: string) => `“${value}”`;
const or = (value: string, fallback: string) => (value !== "" ? value : fallback);
const inApp = (app: string) => (app !== "" ? ` in ${app}` : "");

function target(input: Input, fallback: string): string {
  const label = text(input, "label");
  return label !== "" ? quoted(label) : or(text(input, "ref"), fallback);
}

function recipients(input: Input): string {
  const to = input.to;
  if (Array.isArray(to)) {
    const items = to.filter((item): item is string => typeof item === "string").map((item) => item.trim());
    const joined = items.filter((item) => item !== "").join(", ");
    return or(joined, "(no recipient)");
  }
  return or(text(input, "to"), "(no recipient)");
}

const SUMMARIES: Record<string, (input: Input) => string> = {
  gmail_send_message: (i) =>
    `Send an email to ${or(text(i, "recipient_email"), "(no recipient)")}` +
    (text(i, "subject") ? `: ${quoted(text(i, "subject"))}` : ""),
  calendar_create_event: (i) =>
    `Add ${quoted(or(text(i, "summary"), "(untitled)"))} to your calendar` +
    (text(i, "start_datetime") ? ` at ${text(i, "start_datetime")}` : ""),
  apple_mail_send: (i) =>
    `Send an email from Apple Mail to ${recipients(i)}` + (text(i, "subject") ? `: ${quoted(text(i, "subject"))}` : ""),
  apple_calendar_create_event: (i) =>
    `Add ${quoted(or(text(i, "title"), "(untitled)"))} to Apple Calendar` +
    (text(i, "start") ? `, ${formatWhen(text(i, "start"), text(i, "end"), i.all_day === true)}` : ""),
  apple_notes_create: (i) => `Create the Apple Note ${quoted(or(text(i, "title"), "(untitled)"))}`,
  apple_reminders_create: (i) =>
    `Add the reminder ${quoted(or(text(i, "title"), "(untitled)"))}` +
    (text(i, "due") ? `, ${formatWhen(text(i, "due"))}` : ""),
  apple_alarm_set: (i) => {
    const label = text(i, "label") ? ` ${quoted(text(i, "label"))}` : "";
    const minutes = i.in_minutes;
    if (typeof minutes === "number" && minutes > 0) {
      return `Set a timer${label} for ${minutes} ${minutes === 1 ? "minute" : "minutes"}`;
    }
    return `Set an alarm${label}` + (text(i, "time") ? ` for ${formatWhen(text(i, "time"))}` : "");
  },
  browser_open: (i) => `Open ${or(text(i, "url"), "(no address)")} in the browser`,
  browser_click: (i) => `Click ${target(i, "an element")} on the web page`,
  browser_fill: (i) => `Type ${quoted(text(i, "text"))} into ${target(i, "a field")} on the web page`,
  browser_press: (i) => `Press ${or(text(i, "key"), "a key")} on the web page`,
  desktop_launch: (i) => `Open ${or(text(i, "app"), "an app")}`,
  desktop_click: (i) => `Click ${target(i, "an element")}${inApp(text(i, "app"))}`,
  desktop_type: (i) => `Type ${quoted(text(i, "text"))} into ${target(i, "a field")}${inApp(text(i, "app"))}`,
  desktop_set_value: (i) =>
    `Set ${target(i, "a field")} to ${quoted(text(i, "value"))}${inApp(text(i, "app"))}`,
  desktop_press: (i) => `Press ${or(text(i, "keys"), "a key")}${inApp(text(i, "app"))}`,
  slack_post_message: (i) => `Post a message in Slack ${or(text(i, "channel"), "(no channel)")}`,
  notion_create_page: (i) => `Create the Notion page ${quoted(or(text(i, "title"), "(untitled)"))}`,
};

export function summarizeToolCall(toolName: string, input: unknown): string {
  const summary = Object.hasOwn(SUMMARIES, toolName) ? SUMMARIES[toolName] : undefined;
  return summary ? summary(asInput(input)) : `Run ${toolName}`;
}

export interface ApprovalDetailRow {
  key: string;
  label: string;
  value: string;
}

const LABELS: Record<string, string> = {
  to: "To",
  cc: "Cc",
  subject: "Subject",
  body: "Message",
  title: "Title",
  location: "Where",
  notes: "Notes",
  folder: "Folder",
  recipient_email: "To",
  summary: "Title",
  start_datetime: "Starts",
  event_duration_minutes: "Minutes",
  timezone: "Time zone",
  attendees: "Guests",
  channel: "Channel",
  text: "Message",
  parent_id: "Parent page",
  due: "When",
  time: "When",
  in_minutes: "In (minutes)",
  label: "Label",
  url: "Address",
  ref: "Element",
  key: "Key",
  keys: "Keys",
  app: "App",
  value: "Value",
};

const ROW_ORDER = [
  "to", "recipient_email", "cc", "subject", "title", "label", "summary", "when",
  "due", "time", "in_minutes", "folder", "location", "notes", "body",
];

function isEmpty(value: unknown): boolean {
  return value === null || value === undefined || value === "" || (Array.isArray(value) && value.length === 0);
}

function rowValue(key: string, value: unknown): string {
  if ((key === "due" || key === "time") && typeof value === "string") return formatWhen(value);
  if (typeof value === "string") return value;
  if (Array.isArray(value)) return value.map((item) => (typeof item === "string" ? item : JSON.stringify(item))).join(", ");
  return JSON.stringify(value) ?? String(value);
}

export function approvalDetailRows(toolName: string, rawInput: unknown): ApprovalDetailRow[] {
  const input = asInput(rawInput);
  const rows: ApprovalDetailRow[] = [];
  const hidden = new Set<string>();
  if (toolName === "apple_calendar_create_event" && typeof input.start === "string") {
    rows.push({ key: "when", label: "When", value: formatWhen(input.start, input.end, input.all_day === true) });
    for (const key of ["start", "end", "all_day"]) hidden.add(key);
  }
  for (const [key, value] of Object.entries(input)) {
    if (hidden.has(key) || isEmpty(value)) continue;
    rows.push({ key, label: Object.hasOwn(LABELS, key) ? LABELS[key] : key, value: rowValue(key, value) });
  }
  const rank = (key: string) => {
    const at = ROW_ORDER.indexOf(key);
    return at < 0 ? ROW_ORDER.length : at;
  };
  // Array.prototype.sort is stable, so rows outside the fixed order keep the input's order.
  return rows.sort((a, b) => rank(a.key) - rank(b.key));
}
