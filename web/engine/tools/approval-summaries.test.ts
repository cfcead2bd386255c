import { describe, expect, it } from "vitest";
import { approvalDetailRows, summarizeToolCall } from "./approval-summaries";
import { formatWhen } from "../prompts/format-when";

const thisYear = new Date().getFullYear();

describe("formatWhen", () => {
  const now = new Date(2026, 5, 1);
  it.each([
    [["2026-03-09T09:00", "2026-03-09T10:30"], "Mon, Mar 9, 9–10:30 AM"],
    [["2026-03-09T11:00", "2026-03-09T13:00"], "Mon, Mar 9, 11 AM–1 PM"],
    [["2026-03-09", undefined, true], "Mon, Mar 9 (all day)"],
    [["2026-03-09T00:15"], "Mon, Mar 9, 12:15 AM"],
    [["2026-03-09T12:00", "2026-03-09T11:00"], "Mon, Mar 9, 12 PM"],
    [["2026-03-09T22:00", "2026-03-10T01:05"], "Mon, Mar 9, 10 PM – Tue, Mar 10, 1:05 AM"],
    [["2025-12-31T18:00"], "Wed, Dec 31, 2025, 6 PM"],
    [["2026-03-09", "not a date"], "Mon, Mar 9, 12 AM"],
    [["next Tuesday"], "next Tuesday"],
    [[42], ""],
  ])("%j", (args, expected) => {
    const [start, end, allDay] = args as [unknown, unknown, boolean | undefined];
    expect(formatWhen(start, end, allDay ?? false, now)).toBe(expected);
  });

  it("takes the current year from the clock by default", () => {
    expect(formatWhen(`${thisYear}-03-09`, undefined, true)).toMatch(/^\w{3}, Mar 9 \(all day\)$/);
  });
});

describe("summarizeToolCall", () => {
  it.each([
    ["gmail_send_message", { recipient_email: " a@b.c ", subject: "Hi" }, "Send an email to a@b.c: “Hi”"],
    ["gmail_send_message", { subject: "  " }, "Send an email to (no recipient)"],
    ["calendar_create_event", { start_datetime: "2026-01-01T10:00" }, "Add “(untitled)” to your calendar at 2026-01-01T10:00"],
    ["apple_mail_send", { to: ["a@b.c", 3, " d@e.f "], subject: "S" }, "Send an email from Apple Mail to a@b.c, d@e.f: “S”"],
    ["apple_mail_send", { to: "x@y.z" }, "Send an email from Apple Mail to x@y.z"],
    ["apple_mail_send", { to: [] }, "Send an email from Apple Mail to (no recipient)"],
    ["apple_calendar_create_event", { title: "Gym", start: "2024-03-09T09:00", end: "2024-03-09T10:30" }, "Add “Gym” to Apple Calendar, Sat, Mar 9, 2024, 9–10:30 AM"],
    ["apple_notes_create", { title: "List" }, "Create the Apple Note “List”"],
    ["apple_reminders_create", { title: "Call" }, "Add the reminder “Call”"],
    ["apple_alarm_set", { in_minutes: 10, label: "Pasta" }, "Set a timer “Pasta” for 10 minutes"],
    ["apple_alarm_set", { in_minutes: 1 }, "Set a timer for 1 minute"],
    ["apple_alarm_set", { in_minutes: 0, label: "Up" }, "Set an alarm “Up”"],
    ["apple_alarm_set", { in_minutes: "5" }, "Set an alarm"],
    ["browser_open", {}, "Open (no address) in the browser"],
    ["browser_click", { label: "Buy", ref: "@e1" }, "Click “Buy” on the web page"],
    ["browser_click", { ref: "@e1" }, "Click @e1 on the web page"],
    ["browser_click", {}, "Click an element on the web page"],
    ["browser_fill", { text: "hello", ref: "@e2" }, "Type “hello” into @e2 on the web page"],
    ["browser_fill", {}, "Type “” into a field on the web page"],
    ["browser_press", { key: "Enter" }, "Press Enter on the web page"],
    ["desktop_launch", {}, "Open an app"],
    ["desktop_click", { label: "OK", app: "Finder" }, "Click “OK” in Finder"],
    ["desktop_type", { text: "t", ref: "@s:e1" }, "Type “t” into @s:e1"],
    ["desktop_set_value", { value: "5", app: "Calc" }, "Set a field to “5” in Calc"],
    ["desktop_press", { keys: "cmd+s", app: "Notes" }, "Press cmd+s in Notes"],
    ["slack_post_message", {}, "Post a message in Slack (no channel)"],
    ["notion_create_page", { title: "Plan" }, "Create the Notion page “Plan”"],
    ["mystery_tool", { a: 1 }, "Run mystery_tool"],
    ["constructor", {}, "Run constructor"],
  ])("%s %j", (tool, input, expected) => {
    expect(summarizeToolCall(tool, input)).toBe(expected);
  });
});

describe("approvalDetailRows", () => {
  it("leads a calendar event with When and hides the raw times", () => {
    expect(
      approvalDetailRows("apple_calendar_create_event", {
        notes: "n",
        start: `${thisYear}-03-09`,
        all_day: true,
        end: "",
        title: "Trip",
        location: "Oslo",
      }).map((r) => [r.key, r.label, r.value]),
    ).toEqual([
      ["title", "Title", "Trip"],
      ["when", "When", formatWhen(`${thisYear}-03-09`, "", true)],
      ["location", "Where", "Oslo"],
      ["notes", "Notes", "n"],
    ]);
  });

  it("orders known keys, keeps others in input order and skips empty values", () => {
    expect(
      approvalDetailRows("apple_mail_send", {
        zeta: { deep: 1 },
        body: "Hello",
        cc: [],
        to: ["a@b.c", "d@e.f"],
        subject: "",
        alpha: 3,
        gone: null,
        flag: false,
      }),
    ).toEqual([
      { key: "to", label: "To", value: "a@b.c, d@e.f" },
      { key: "body", label: "Message", value: "Hello" },
      { key: "zeta", label: "zeta", value: '{"deep":1}' },
      { key: "alpha", label: "alpha", value: "3" },
      { key: "flag", label: "flag", value: "false" },
    ]);
  });

  it("phrases due and time with formatWhen and labels the agent fields", () => {
    const rows = approvalDetailRows("x", { ref: "@e1", time: `${thisYear}-03-09T07:00`, in_minutes: 5, url: "https://a.b", keys: "cmd+s" });
    expect(rows.map((r) => [r.label, r.value])).toEqual([
      ["When", formatWhen(`${thisYear}-03-09T07:00`)],
      ["In (minutes)", "5"],
      ["Element", "@e1"],
      ["Address", "https://a.b"],
      ["Keys", "cmd+s"],
    ]);
  });
});
