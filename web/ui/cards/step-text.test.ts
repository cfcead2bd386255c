import { describe, expect, it } from "vitest";
import { summarizeToolSteps } from "@/engine/tools/activity-labels";
import { DENIED_TOOL_RESULT } from "@/engine/tools/approvals";
import { stepDuration, stepLabel, stepOutputPreview } from "./step-text";

describe("step durations", () => {
  it.each([
    [300, "1s"],
    [0, "1s"],
    [2_500, "3s"],
    [2_499, "2s"],
    [61_000, "61s"],
  ])("%i ms reads %s", (ms, text) => {
    expect(stepDuration({ startedAt: 1_000, endedAt: 1_000 + ms })).toBe(text);
  });

  it("shows nothing while the step has no end", () => {
    expect(stepDuration({ startedAt: 1_000 })).toBeNull();
  });
});

describe("step output", () => {
  it.each([
    ["empty", "", "(no output)"],
    ["4000 characters whole", "a".repeat(4000), "a".repeat(4000)],
    ["5000 characters cut", "b".repeat(5000), `${"b".repeat(4000)}…`],
    ["no half character at the cut", `${"c".repeat(3999)}😀${"d".repeat(10)}`, `${"c".repeat(3999)}…`],
  ])("%s", (_name, output, shown) => {
    expect(stepOutputPreview(output)).toBe(shown);
  });
});

describe("step labels", () => {
  const mail = { name: "gmail_send_message", input: { to: "ann@example.com" } };
  it.each([
    ["a sent mail", mail, "Sent an email", "MacIntel"],
    ["a refused mail", { ...mail, output: DENIED_TOOL_RESULT }, "Sent an email (you said no)", "MacIntel"],
    ["a failed note", { name: "apple_notes_create", input: {}, output: "Failed: Notes is closed" }, "Created an Apple Note (didn't go through)", "MacIntel"],
    ["a result that only mentions failure", { ...mail, output: "Sent. Failed: 0" }, "Sent an email", "MacIntel"],
    ["the Mac's calendar on a Mac", { name: "apple_calendar_list_events", input: {}, output: "[]" }, "Checked Apple Calendar", "MacIntel"],
    ["the calendar elsewhere", { name: "apple_calendar_list_events", input: {}, output: "[]" }, "Checked the calendar", "Linux x86_64"],
    ["a refused calendar event elsewhere", { name: "apple_calendar_create_event", input: {}, output: DENIED_TOOL_RESULT }, "Added a calendar event (you said no)", "Linux x86_64"],
  ])("%s", (_name, step, done, platform) => {
    expect(stepLabel(step, platform).done).toBe(done);
  });

  it("keeps the running form free of an outcome and worded for this computer", () => {
    expect(stepLabel({ name: "apple_calendar_create_event", input: { title: "Lunch" } }, "Linux x86_64")).toEqual({
      done: "Added a calendar event",
      running: "Adding a calendar event",
      detail: "Lunch",
    });
  });

  it.each([
    ["refused", { output: DENIED_TOOL_RESULT }, false, "Searched the web, then sent an email (you said no)"],
    ["failed", { output: "Failed: That tool isn't available in this chat." }, false, "Searched the web, then sent an email (didn't go through)"],
    ["left without a result when the reply ended", {}, false, "Searched the web, then sent an email (stopped)"],
    ["still running", {}, true, "Searched the web, then sending an email"],
  ])("tells the summary line when the last step was %s", (_name, ending, live, summary) => {
    const steps = [
      { name: "web_search", input: {}, startedAt: 1, output: "[]" },
      { name: "gmail_send_message", input: {}, startedAt: 2, ...ending },
    ];
    expect(summarizeToolSteps(steps, live, (step) => stepLabel(step, "MacIntel", live))).toBe(summary);
  });
});
