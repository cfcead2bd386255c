import { describe, expect, it } from "vitest";
import {
  DAILY_BRIEF_TRIAGE_RULES,
  DEFAULT_SHORTCUT_IDS,
  fillPromptTemplate,
  groupShortcuts,
  homeShortcuts,
  isDailyBriefTask,
  isShortcutStepComplete,
  missingConnectorsFor,
  SHORTCUTS,
  shortcutById,
  shortcutSteps,
  toggleListOption,
  type Shortcut,
} from "./shortcuts";

const get = (id: string) => shortcutById(id) as Shortcut;
const ids = (list: { id: string }[]) => list.map((s) => s.id);

describe("the records", () => {
  it("holds the sixteen records in table order with their kinds, connectors and schedules", () => {
    const table = SHORTCUTS.map((s) => [s.id, s.label, s.icon, s.category, s.kind, s.requires, s.requiresAny ?? [], s.improvesWith, s.defaultSchedule ?? null]);
    expect(table).toEqual([
      ["daily-brief", "Send me a daily brief", "sunrise", "Daily", "task", [], [], ["gmail", "google-calendar", "outlook"], "0 8 * * 1-5"],
      ["plan-day", "Plan my day", "calendar-clock", "Daily", "prompt", [], [], ["google-calendar"], null],
      ["remind-me", "Remind me…", "bell", "Daily", "task", [], [], [], null],
      ["weekly-review", "Weekly review", "notebook-pen", "Daily", "task", [], [], ["gmail", "outlook", "google-calendar", "notion"], "0 16 * * 5"],
      ["triage-inbox", "Triage my inbox", "inbox", "Email & calendar", "prompt", [], ["gmail", "outlook"], [], null],
      ["draft-reply", "Draft a reply", "reply", "Email & calendar", "prompt", [], [], ["gmail", "outlook"], null],
      ["prep-meeting", "Prep me for my next meeting", "presentation", "Email & calendar", "prompt", ["google-calendar"], [], ["gmail", "outlook"], null],
      ["catch-up-slack", "Catch me up on Slack", "messages-square", "Email & calendar", "prompt", ["slack"], [], [], null],
      ["research-topic", "Research a topic", "telescope", "Research", "prompt", [], [], [], null],
      ["tell-me-when", "Tell me when…", "radar", "Research", "task", [], [], [], null],
      ["help-decide", "Help me decide", "scale", "Research", "prompt", [], [], [], null],
      ["summarize-link", "Summarize a link or file", "link", "Research", "prompt", [], [], [], null],
      ["track-price", "Track a price", "line-chart", "Research", "task", [], [], [], null],
      ["make-image", "Make an image", "image", "Create", "image", [], [], [], null],
      ["talk-it-through", "Talk it through", "audio-lines", "Create", "voice", [], [], [], null],
      ["plan-trip", "Plan a trip", "map", "Create", "prompt", [], [], [], null],
    ]);
  });

  it("gives each record its fields as written", () => {
    const fields = Object.fromEntries(SHORTCUTS.map((s) => [s.id, s.fields.map((f) => [f.id, f.label, f.type, f.placeholder ?? null])]));
    expect(fields).toEqual({
      "daily-brief": [
        ["location", "Your city or ZIP code", "text", "e.g. Portland or 97201"],
        ["extra", "Anything else to include?", "text", null],
        ["topics", "News you like", "multi", null],
      ],
      "plan-day": [["notes", "Anything to fit in?", "text", null]],
      "remind-me": [
        ["what", "What should I remind you about?", "text", "take the cookies out"],
        ["when", "When?", "text", "tomorrow 8am"],
      ],
      "weekly-review": [],
      "triage-inbox": [],
      "draft-reply": [["message", "Paste the message", "textarea", null]],
      "prep-meeting": [],
      "catch-up-slack": [],
      "research-topic": [["topic", "What should I research?", "text", "e-bike battery care"]],
      "tell-me-when": [
        ["event", "What should I watch for?", "text", "the iOS 20 beta drops"],
        ["how", "How often should I check?", "text", "every 2 hours"],
      ],
      "help-decide": [
        ["question", "What's the decision?", "text", "M4 Air or used M2 Pro"],
        ["options", "Options (comma separated)", "text", null],
      ],
      "summarize-link": [["url", "Link (or attach a file)", "text", "https://…"]],
      "track-price": [
        ["url", "Product link", "text", "https://…"],
        ["target", "Notify me at or below", "text", "$199"],
      ],
      "make-image": [["prompt", "Describe the image", "textarea", "a lighthouse in fog, oil painting"]],
      "talk-it-through": [["topic", "What's on your mind?", "text", null]],
      "plan-trip": [
        ["destination", "Where to?", "text", "Lisbon"],
        ["dates", "When and how long?", "text", "first two weeks of March"],
      ],
    });
    const brief = get("daily-brief");
    expect(brief.fields[0].required).toBe(true);
    expect(brief.fields[2].options).toEqual(["Top stories", "World", "Local", "Politics", "Business", "Technology", "AI", "Science", "Health", "Sports", "Entertainment", "Climate"]);
    expect(brief.fields[2].defaultValue).toBe("top headlines");
  });

  it("writes the fixed prompts and the triage rules word for word", () => {
    expect(fillPromptTemplate(get("triage-inbox"), {})).toBe(
      'Triage my unread mail. Sort it into reply / read / ignore, and draft short replies for everything in "reply". Nothing is sent without my approval.',
    );
    expect(fillPromptTemplate(get("draft-reply"), { message: "Hi there" })).toBe(
      "Draft a reply to this message in the sender's tone, short and to the point. The draft needs my approval before anything is sent.\n\nHi there",
    );
    const lines = DAILY_BRIEF_TRIAGE_RULES.split("\n");
    expect(lines[0]).toBe("Triage the user's email and calendar into two lists before anything else in the brief.");
    expect(lines[1]).toMatch(/^Put an item under "Needs you" only when: a real person asks/);
    expect(lines[2]).toMatch(/^Everything else goes under "Can wait": newsletters/);
    expect(lines.slice(4, 10)).toEqual([
      "Write the lists exactly like this, with one line per item and a short reason after the colon:",
      "**Needs you**",
      "- <sender or subject>: <why it needs the user>",
      "",
      "**Can wait**",
      "- <sender or subject>: <why it can wait>",
    ]);
    expect(lines[10]).toBe('If nothing needs the user, write "- Nothing needs you" under **Needs you**. Leave out the two lists entirely if email and calendar are not connected.');
  });
});

describe("ordering and grouping", () => {
  it.each([
    ["no recent use", [], DEFAULT_SHORTCUT_IDS],
    ["recent ids first, unknown ones skipped", ["plan-trip", "no-such", "plan-day"], ["plan-trip", "plan-day", "daily-brief", "triage-inbox", "research-topic", "make-image"]],
    ["at most six", ["plan-trip", "help-decide", "track-price", "talk-it-through", "weekly-review", "draft-reply", "plan-day"], ["plan-trip", "help-decide", "track-price", "talk-it-through", "weekly-review", "draft-reply"]],
  ])("homeShortcuts: %s", (_name, recent, expected) => {
    expect(ids(homeShortcuts(recent))).toEqual(expected);
  });

  it("groups by category in order, records in table order", () => {
    expect(groupShortcuts().map((g) => [g.category, ids(g.actions)])).toEqual([
      ["Daily", ["daily-brief", "plan-day", "remind-me", "weekly-review"]],
      ["Email & calendar", ["triage-inbox", "draft-reply", "prep-meeting", "catch-up-slack"]],
      ["Research", ["research-topic", "tell-me-when", "help-decide", "summarize-link", "track-price"]],
      ["Create", ["make-image", "talk-it-through", "plan-trip"]],
    ]);
  });
});

describe("connectors", () => {
  it.each([
    ["triage-inbox", ["outlook"], []],
    ["triage-inbox", ["slack"], ["gmail", "outlook"]],
    ["prep-meeting", [], ["google-calendar"]],
    ["prep-meeting", ["google-calendar"], []],
    ["catch-up-slack", ["gmail"], ["slack"]],
    ["daily-brief", [], []],
  ])("%s with %j connected misses %j", (id, connected, missing) => {
    expect(missingConnectorsFor(get(id), connected)).toEqual(missing);
  });
});

describe("steps", () => {
  it("uses explicit steps, or one step of every field", () => {
    expect(shortcutSteps(get("daily-brief")).map((s) => [s.title, s.hint ?? null, s.fieldIds, s.connect ?? false])).toEqual([
      ["Where are you?", "Used for your local weather.", ["location", "extra"], false],
      ["What news do you like?", "Pick any. Skip it to get top headlines.", ["topics"], false],
      ["Make it personal", null, [], true],
    ]);
    expect(shortcutSteps(get("plan-trip"))).toEqual([{ title: "Plan a trip", fieldIds: ["destination", "dates"], connect: false }]);
  });

  const brief = get("daily-brief");
  const [where, news, personal] = shortcutSteps(brief);
  const trip = get("plan-trip");
  const [tripStep] = shortcutSteps(trip);
  const [review] = shortcutSteps(get("weekly-review"));
  it.each([
    ["required field blank", brief, where, { location: "  " }, false],
    ["required field filled", brief, where, { location: "Oslo" }, true],
    ["explicit step without required fields", brief, news, {}, true],
    ["explicit connect step", brief, personal, {}, true],
    ["implicit step, every field blank", trip, tripStep, { destination: " ", dates: "" }, false],
    ["implicit step, one field filled", trip, tripStep, { dates: "May" }, true],
    ["no fields at all", get("weekly-review"), review, {}, true],
  ])("isShortcutStepComplete: %s", (_name, shortcut, step, values, complete) => {
    expect(isShortcutStepComplete(shortcut, step, values)).toBe(complete);
  });

  it.each([
    ["", "AI", "AI"],
    ["AI", "World", "AI, World"],
    [" AI ,, World ", "AI", "World"],
    ["AI, World", "World", "AI"],
  ])("toggleListOption(%j, %j) is %j", (list, option, expected) => {
    expect(toggleListOption(list, option)).toBe(expected);
  });
});

describe("fillPromptTemplate", () => {
  const brief = get("daily-brief");
  const custom = (promptTemplate: string, fields: Shortcut["fields"]): Shortcut => ({ ...brief, promptTemplate, fields });
  it.each([
    [
      "defaults fill empty values and a missing last value leaves the full stop last",
      brief,
      { location: "Oslo", topics: "" },
      "Give me my daily brief, in this order. 1) Triage my newest unreplied emails and today's calendar into Needs you and Can wait, with a one-line reason for each; skip this if email or calendar isn't connected. 2) Relevant results or updates from my scheduled tasks. 3) The weather today in Oslo; use the weather tool. 4) News on top headlines; use the news tool (my location is Oslo). Keep it short and scannable, with a link for each news item.",
    ],
    ["blanks before a full stop and a question mark go", custom("Is it {a} ? Yes {b} .", [{ id: "a", label: "a", type: "text" }, { id: "b", label: "b", type: "text" }]), {}, "Is it? Yes."],
    ["an unknown placeholder becomes nothing", custom("Look at {nothing}here.", []), {}, "Look at here."],
    ["line ends and runs of line breaks are tidied", custom("One {a}\t \n\n\n\nTwo", [{ id: "a", label: "a", type: "text" }]), {}, "One\n\nTwo"],
    ["a value holding a placeholder stays as typed", get("research-topic"), { topic: "about {topics} and {topic}" }, "Research this topic for me. Search the web, read the best sources, and give me a clear summary with citations. about {topics} and {topic}"],
    ["fields that no placeholder names are not used", get("help-decide"), { question: "tea or coffee", options: "tea, coffee" }, "Help me decide: tea or coffee. Compare the options with web research, weigh them, show rough probabilities with reasoning, and cite sources."],
  ])("%s", (_name, shortcut, values, expected) => {
    expect(fillPromptTemplate(shortcut, values)).toBe(expected);
  });
});

describe("isDailyBriefTask", () => {
  it.each([
    [{ instruction: "  GIVE me my daily brief, in this order.", title: "Morning" }, true],
    [{ instruction: "Summarize news", title: "My Daily Brief" }, true],
    [{ instruction: "Please give me my daily brief", title: "Morning" }, false],
    [{ instruction: "Weekly review", title: "Brief daily" }, false],
  ])("%j is %s", (task, expected) => {
    expect(isDailyBriefTask(task)).toBe(expected);
  });
});
