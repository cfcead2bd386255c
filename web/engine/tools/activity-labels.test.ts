import { describe, expect, it } from "vitest";
import { summarizeToolSteps, toolActivityLabel } from "./activity-labels";
import type { ToolStep } from "@/records/agent-types";

describe("toolActivityLabel", () => {
  it.each([
    ["web_search", { search_queries: ["a", "", " b ", 3], objective: "o" }, "Searched the web", "Searching the web", "a · b"],
    ["web_search", { search_queries: [], objective: " find it " }, "Searched the web", "Searching the web", "find it"],
    ["web_fetch", { urls: ["https://www.example.com/a", "http://news.site.org/x"] }, "Read 2 pages", "Reading 2 pages", "example.com, news.site.org"],
    ["web_fetch", { urls: ["https://example.com", "  "] }, "Read a page", "Reading a page", "example.com"],
    ["web_fetch", { urls: ["not a url"] }, "Read a page", "Reading a page", "not a url"],
    ["web_fetch", {}, "Read a page", "Reading a page", undefined],
    ["web_decisions", { question: "Which car?" }, "Compared options on the web", "Comparing options on the web", "Which car?"],
    ["gmail_list_messages", { query: "is:unread" }, "Checked Gmail", "Checking Gmail", "is:unread"],
    ["gmail_read_message", { message_id: "m1" }, "Read an email", "Reading an email", undefined],
    ["gmail_draft_reply", { subject: "s" }, "Drafted a reply", "Drafting a reply", undefined],
    ["gmail_send_message", { recipient_email: "a@b.c" }, "Sent an email", "Sending an email", "a@b.c"],
    ["gmail_send_message", { to: "x@y.z", recipient_email: "a@b.c" }, "Sent an email", "Sending an email", "x@y.z"],
    ["calendar_list_events", { timeMin: "t" }, "Checked the calendar", "Checking the calendar", undefined],
    ["calendar_create_event", { title: "Lunch" }, "Added a calendar event", "Adding a calendar event", "Lunch"],
    ["apple_calendar_list_events", { query: "dentist" }, "Checked Apple Calendar", "Checking Apple Calendar", "dentist"],
    ["apple_calendar_create_event", { title: "Gym" }, "Added an Apple Calendar event", "Adding an Apple Calendar event", "Gym"],
    ["apple_mail_search", { query: "" }, "Searched Apple Mail", "Searching Apple Mail", undefined],
    ["apple_mail_send", { to: ["a@b.c", "d@e.f"] }, "Sent an email", "Sending an email", "a@b.c, d@e.f"],
    ["apple_mail_send", { to: "a@b.c" }, "Sent an email", "Sending an email", undefined],
    ["apple_notes_search", { query: "q" }, "Searched Apple Notes", "Searching Apple Notes", "q"],
    ["apple_notes_create", { title: "T" }, "Created an Apple Note", "Creating an Apple Note", "T"],
    ["apple_reminders_create", { title: "Call" }, "Added a reminder", "Adding a reminder", "Call"],
    ["apple_alarm_set", { label: "Pasta" }, "Set an alarm", "Setting an alarm", "Pasta"],
    ["enable_apple_apps", {}, "Asked to turn on iPhone apps", "Waiting for you to turn on iPhone apps", undefined],
    ["get_current_time", {}, "Checked the time", "Checking the time", undefined],
    ["slack_list_messages", { channel: "C1" }, "Read Slack", "Reading Slack", "C1"],
    ["slack_post_message", { channel: "C2" }, "Posted to Slack", "Posting to Slack", "C2"],
    ["notion_search_pages", { query: "q" }, "Searched Notion", "Searching Notion", "q"],
    ["notion_create_page", { title: "P" }, "Created a Notion page", "Creating a Notion page", "P"],
    ["drive_search_files", { query: "r" }, "Searched Google Drive", "Searching Google Drive", "r"],
    ["browser_open", { url: "https://a.b" }, "Used Browser open", "Using Browser open", undefined],
    ["__odd--name__", {}, "Used Odd name", "Using Odd name", undefined],
    ["toString", {}, "Used ToString", "Using ToString", undefined],
  ])("%s %j", (name, input, done, running, detail) => {
    const label = toolActivityLabel(name, input);
    expect(label).toEqual(detail === undefined ? { done, running } : { done, running, detail });
  });

  it("reads input that is not an object as empty", () => {
    expect(toolActivityLabel("web_search", null)).toEqual({ done: "Searched the web", running: "Searching the web" });
    expect(toolActivityLabel("web_fetch", ["https://a.b"])).toEqual({ done: "Read a page", running: "Reading a page" });
  });
});

describe("summarizeToolSteps", () => {
  const step = (name: string, input: object = {}, output?: string): ToolStep => ({
    name,
    input,
    startedAt: 1,
    ...(output === undefined ? {} : { output, endedAt: 2 }),
  });
  const fetch = (output?: string) => step("web_fetch", { urls: ["https://a.b"] }, output);

  it.each([
    { name: "no steps", steps: [], live: false, expected: "" },
    { name: "one finished step", steps: [step("web_search", {}, "r")], live: false, expected: "Searched the web" },
    {
      name: "repeats merge and the second part is lower-cased",
      steps: [step("web_search", {}, "r"), step("web_search", {}, "r"), fetch("x")],
      live: false,
      expected: "Searched the web 2 times, then read a page",
    },
    {
      name: "the running last step while live",
      steps: [step("web_search", {}, "r"), step("web_search", {}, "r"), step("web_search", {}, "r"), fetch()],
      live: true,
      expected: "Searched the web 3 times, then reading a page",
    },
    {
      name: "a step without output after the reply ended reads as done",
      steps: [fetch()],
      live: false,
      expected: "Read a page",
    },
    {
      name: "only the last step can be running",
      steps: [fetch(), step("get_current_time", {}, "now")],
      live: true,
      expected: "Read a page, then checked the time",
    },
    {
      name: "four different tools",
      steps: [step("web_search", {}, "r"), fetch("x"), step("get_current_time", {}, "t"), step("apple_notes_search", {}, "n")],
      live: false,
      expected: "Searched the web, then 3 more steps",
    },
  ])("$name", ({ steps, live, expected }) => {
    expect(summarizeToolSteps(steps, live)).toBe(expected);
  });
});
