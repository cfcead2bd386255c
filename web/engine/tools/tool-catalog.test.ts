import Ajv from "ajv";
import { describe, expect, it } from "vitest";
import {
  APPLE_TOOLS,
  APPLE_TOOL_NAMES,
  ASK_USER_TOOL,
  BROWSER_TOOLS,
  BROWSER_TOOL_NAMES,
  CONNECTOR_TOOLS,
  DESKTOP_TOOLS,
  DESKTOP_TOOL_NAMES,
  ENABLE_APPLE_APPS_TOOL,
  GET_CURRENT_TIME_TOOL,
  SHOW_WIDGET_TOOL,
  UPDATE_PLAN_TOOL,
  WEB_TOOLS,
  findToolSpec,
} from "./tool-catalog";
import type { ToolSpec } from "@/records/agent-types";

const ALL: ToolSpec[] = [
  ...WEB_TOOLS,
  ...CONNECTOR_TOOLS.map((c) => c.spec),
  ...APPLE_TOOLS,
  ...BROWSER_TOOLS,
  ...DESKTOP_TOOLS,
  GET_CURRENT_TIME_TOOL,
  ENABLE_APPLE_APPS_TOOL,
  ASK_USER_TOOL,
  UPDATE_PLAN_TOOL,
  SHOW_WIDGET_TOOL,
];

// name → [source, risk], in the order of each group
const EXPECTED: [string, string, string][] = [
  ["web_search", "parallel", "read"],
  ["web_fetch", "parallel", "read"],
  ["web_decisions", "parallel", "read"],
  ["gmail_list_messages", "composio", "read"],
  ["gmail_read_message", "composio", "read"],
  ["gmail_draft_reply", "composio", "read"],
  ["gmail_send_message", "composio", "destructive"],
  ["calendar_list_events", "composio", "read"],
  ["calendar_create_event", "composio", "write"],
  ["outlook_list_messages", "composio", "read"],
  ["outlook_read_message", "composio", "read"],
  ["outlook_draft_reply", "composio", "read"],
  ["outlook_send_message", "composio", "destructive"],
  ["outlook_list_events", "composio", "read"],
  ["outlook_create_event", "composio", "write"],
  ["slack_list_messages", "composio", "read"],
  ["slack_post_message", "composio", "destructive"],
  ["notion_search_pages", "composio", "read"],
  ["notion_create_page", "composio", "write"],
  ["drive_search_files", "composio", "read"],
  ["apple_calendar_list_events", "native", "read"],
  ["apple_calendar_create_event", "native", "write"],
  ["apple_mail_search", "native", "read"],
  ["apple_mail_send", "native", "destructive"],
  ["apple_notes_search", "native", "read"],
  ["apple_notes_create", "native", "write"],
  ["apple_reminders_create", "native", "write"],
  ["apple_alarm_set", "native", "write"],
  ["browser_open", "native", "write"],
  ["browser_snapshot", "native", "read"],
  ["browser_get", "native", "read"],
  ["browser_click", "native", "destructive"],
  ["browser_fill", "native", "destructive"],
  ["browser_press", "native", "destructive"],
  ["browser_close", "native", "read"],
  ["desktop_status", "native", "read"],
  ["desktop_list_apps", "native", "read"],
  ["desktop_snapshot", "native", "read"],
  ["desktop_click", "native", "destructive"],
  ["desktop_type", "native", "destructive"],
  ["desktop_set_value", "native", "destructive"],
  ["desktop_press", "native", "destructive"],
  ["desktop_launch", "native", "destructive"],
  ["get_current_time", "system", "read"],
  ["enable_apple_apps", "system", "write"],
  ["ask_user", "system", "read"],
  ["update_plan", "system", "read"],
  ["show_widget", "system", "read"],
];

describe("tool catalogue groups", () => {
  it("holds forty-eight distinct tools in groups of the expected sizes", () => {
    expect([WEB_TOOLS.length, CONNECTOR_TOOLS.length, APPLE_TOOLS.length, BROWSER_TOOLS.length, DESKTOP_TOOLS.length])
      .toEqual([3, 17, 8, 7, 8]);
    expect(ALL).toHaveLength(48);
    expect(new Set(ALL.map((t) => t.name)).size).toBe(48);
  });

  it("gives every tool its source and risk, in table order", () => {
    expect(ALL.map((t) => [t.name, t.source, t.risk])).toEqual(EXPECTED);
  });

  it("ties the connector tools to their apps in connector order", () => {
    expect(CONNECTOR_TOOLS.map((c) => `${c.app}:${c.spec.name.split("_")[0]}`)).toEqual([
      "gmail:gmail", "gmail:gmail", "gmail:gmail", "gmail:gmail",
      "google-calendar:calendar", "google-calendar:calendar",
      "outlook:outlook", "outlook:outlook", "outlook:outlook", "outlook:outlook", "outlook:outlook", "outlook:outlook",
      "slack:slack", "slack:slack",
      "notion:notion", "notion:notion",
      "google-drive:drive",
    ]);
  });

  it("name sets answer by exact name only", () => {
    expect([...APPLE_TOOL_NAMES]).toEqual(APPLE_TOOLS.map((t) => t.name));
    expect([...BROWSER_TOOL_NAMES]).toEqual(BROWSER_TOOLS.map((t) => t.name));
    expect([...DESKTOP_TOOL_NAMES]).toEqual(DESKTOP_TOOLS.map((t) => t.name));
    expect(APPLE_TOOL_NAMES.has("apple_mail_send ")).toBe(false);
    expect(BROWSER_TOOL_NAMES.has("Browser_open")).toBe(false);
    expect(DESKTOP_TOOL_NAMES.has("browser_open")).toBe(false);
  });
});

describe("findToolSpec", () => {
  it("finds every offered or approvable tool and none of the three in-app card tools", () => {
    for (const spec of ALL) {
      const hidden = ["ask_user", "update_plan", "show_widget"].includes(spec.name);
      expect(findToolSpec(spec.name), spec.name).toBe(hidden ? undefined : spec);
    }
    expect(findToolSpec("no_such_tool")).toBeUndefined();
  });

  it("finds the connected-app spec of gmail_send_message as destructive", () => {
    expect(findToolSpec("gmail_send_message")).toMatchObject({ source: "composio", risk: "destructive" });
  });
});

describe("tool parameters", () => {
  const requiredAbsent = [
    "apple_calendar_list_events", "apple_mail_search", "apple_alarm_set",
    "browser_snapshot", "browser_close", "desktop_status", "desktop_list_apps",
    "get_current_time", "enable_apple_apps",
  ];
  const requiredEmpty = ["gmail_list_messages", "outlook_list_messages", "notion_search_pages"];

  it("keeps an absent required list apart from an empty one", () => {
    for (const spec of ALL) {
      const p = spec.parameters;
      if (requiredAbsent.includes(spec.name)) expect("required" in p, spec.name).toBe(false);
      else if (requiredEmpty.includes(spec.name)) expect(p.required, spec.name).toEqual([]);
      else expect(p.required?.length, spec.name).toBeGreaterThan(0);
    }
  });

  it("names only declared properties as required, and tools without parameters have none", () => {
    for (const spec of ALL) {
      for (const name of spec.parameters.required ?? []) expect(spec.parameters.properties, spec.name).toHaveProperty(name);
    }
    for (const name of ["browser_snapshot", "browser_close", "desktop_status", "desktop_list_apps", "get_current_time", "enable_apple_apps"]) {
      expect(findToolSpec(name)?.parameters).toEqual({ type: "object", properties: {} });
    }
  });

  it("is a valid JSON Schema object for every tool", () => {
    const ajv = new Ajv({ strict: true, allErrors: true });
    for (const spec of ALL) {
      expect(spec.parameters.type).toBe("object");
      expect(ajv.validateSchema(spec.parameters), `${spec.name}: ${ajv.errorsText()}`).toBe(true);
      expect(() => ajv.compile(spec.parameters), spec.name).not.toThrow();
    }
  });

  it("enforces the stated limits", () => {
    const ajv = new Ajv({ strict: true });
    const valid = (spec: ToolSpec, input: unknown) => ajv.compile(spec.parameters)(input);
    const option = { label: "A" };
    const question = { question: "Which?", options: [option, { label: "B" }] };
    expect(valid(ASK_USER_TOOL, { questions: [question] })).toBe(true);
    expect(valid(ASK_USER_TOOL, { questions: [question, question, question, question, question] })).toBe(false);
    expect(valid(ASK_USER_TOOL, { questions: [{ question: "Which?", options: [option] }] })).toBe(false);
    expect(valid(UPDATE_PLAN_TOOL, { items: [{ content: "x", status: "started" }] })).toBe(false);
    expect(valid(UPDATE_PLAN_TOOL, { items: Array(11).fill({ content: "x", status: "pending" }) })).toBe(false);
    expect(valid(SHOW_WIDGET_TOOL, { title: "t".repeat(81), html: "" })).toBe(false);
    expect(valid(SHOW_WIDGET_TOOL, { title: "t", html: "h".repeat(60000) })).toBe(true);
    expect(valid(findToolSpec("browser_get")!, { what: "html" })).toBe(false);
    expect(valid(findToolSpec("gmail_list_messages")!, { max_results: 26 })).toBe(false);
    expect(valid(findToolSpec("calendar_create_event")!, { summary: "s", start_datetime: "x", event_duration_minutes: 4 })).toBe(false);
    expect(valid(findToolSpec("slack_list_messages")!, { channel: "c", limit: 100 })).toBe(true);
  });

  it("keeps the prompt texts that models read, en dashes included", () => {
    const question = (ASK_USER_TOOL.parameters.properties.questions as any).items.properties;
    expect(question.header.description).toBe('A 1\u20132 word label, e.g. "Format".');
    expect(question.options.items.properties.label.description).toBe("1\u20135 words.");
    expect(findToolSpec("browser_click")!.parameters.properties.ref.description).toBe(
      "An element ref from the latest snapshot, e.g. @e3. Refs go stale after the page changes: snapshot again.",
    );
    expect(findToolSpec("desktop_type")!.parameters.properties.ref.description).toBe(
      "An element ref from the latest desktop_snapshot, e.g. @s8f3k2p9:e8 (the whole thing). A ref is stale after the app changes: snapshot again.",
    );
    expect(findToolSpec("drive_search_files")!.parameters.properties.q.description).toBe(
      "Drive search query, e.g. name contains 'report'",
    );
  });
});
