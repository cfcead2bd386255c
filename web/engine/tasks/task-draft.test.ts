import { describe, expect, it } from "vitest";
import { draftPromptNow, draftScheduledTask, parseTaskDraft, taskDraftPrompt } from "./task-draft";

const NOW = Date.parse("2026-05-04T12:00:00Z");
const TZ = "America/New_York";
const answer = (fields: Record<string, unknown>) => JSON.stringify({ title: "Build check", instruction: "Check the build.", kind: "cron", cron: "0 8 * * 1-5", ...fields });

describe("taskDraftPrompt", () => {
  it("is the drafting request, with now in the user's zone", () => {
    const now = new Date(NOW);
    const prompt = taskDraftPrompt("remind me every weekday at 8 to check the build", now, TZ);
    expect(prompt.user).toEqual(["remind me every weekday at 8 to check the build"]);
    expect(prompt.system).toEqual([
      [
        "Turn the user's request into a scheduled task. Answer with one JSON object and nothing else:",
        '{"title": "2-5 words", "instruction": "what to do on each run", "kind": "once" | "cron", "cron": "m h dom mon dow", "at": "2026-01-31T08:00:00-05:00", "watch": false}',
        'Set "watch" to true only when the user wants to be told when something happens, changes or drops below a level ("tell me when…", "let me know if…"). Reminders and reports are not watches.',
        'Use kind "cron" with a 5-field cron expression for anything that repeats, and kind "once" with "at" (ISO 8601 including the UTC offset) for a single time.',
        "Repeating tasks run at most every 15 minutes. The instruction is written to the assistant, in the second person, and must stand alone.",
        `The user's time zone is America/New_York. Right now it is ${draftPromptNow(now, TZ)}.`,
      ].join("\n"),
    ]);
    // The formatter's text names the day in the user's zone, on a 24-hour clock.
    expect(draftPromptNow(now, TZ)).toMatch(/Monday, May 4, 2026.*08:00:00/);
  });
});

describe("parseTaskDraft", () => {
  it.each([
    ["no braces here", "no draft in the answer"],
    ["} backwards {", "no draft in the answer"],
    ["{title: nope}", "the draft wasn't valid JSON"],
    [answer({ title: 7 }), "missing a title"],
    [answer({ title: " ... " }), "missing a title"],
    [answer({ title: "x".repeat(61) }), "missing a title"],
    [answer({ instruction: "   " }), "missing an instruction"],
    [answer({ kind: "once", at: "next tuesday" }), "couldn't read the time"],
    [answer({ kind: "once", at: new Date(NOW - 1000).toISOString() }), "that time has already passed"],
    [answer({ kind: "once", at: new Date(NOW).toISOString() }), "that time has already passed"],
    [answer({ cron: "  " }), "missing a repeat pattern"],
    [answer({ kind: "weekly" }), "unknown schedule kind"],
    [answer({ cron: "*/5 * * * *" }), "minimum interval is 15 minutes"],
    [answer({ cron: "0 0 31 2 *" }), "cron expression never fires"],
  ])("%s → %s", (text, error) => {
    expect(parseTaskDraft(text, TZ, NOW)).toEqual({ error });
  });

  it("reads a draft between chatter, trimming the title's periods", () => {
    const text = `Sure! Here it is:\n${answer({ title: "  Build check.. ", instruction: "  Check the build.  " })}\nAnything else?`;
    expect(parseTaskDraft(text, TZ, NOW)).toEqual({
      title: "Build check",
      instruction: "Check the build.",
      schedule: { kind: "cron", expr: "0 8 * * 1-5", tz: TZ },
      watch: false,
    });
  });

  it.each([
    [true, true],
    ["true", false],
    [1, false],
    [undefined, false],
  ])("watch %j reads as %s", (watch, expected) => {
    const draft = parseTaskDraft(answer({ watch }), TZ, NOW);
    expect("error" in draft ? draft : draft.watch).toBe(expected);
  });

  it("keeps a 60-character title and a time one second ahead", () => {
    const draft = parseTaskDraft(answer({ title: "x".repeat(60), kind: "once", at: "2026-05-04T08:00:01-04:00" }), TZ, NOW);
    expect(draft).toEqual({ title: "x".repeat(60), instruction: "Check the build.", schedule: { kind: "once", at: NOW + 1000 }, watch: false });
  });
});

describe("draftScheduledTask", () => {
  const settings = { localBaseUrl: "http://127.0.0.1:9/v1", modelName: "settings-model" };

  it("asks the given model with the device's zone and now", async () => {
    const asked: unknown[] = [];
    const draft = await draftScheduledTask(settings, "remind me daily", "local-model", {
      now: () => NOW,
      timeZone: () => TZ,
      ask: async (_settings, model, prompt) => {
        asked.push(model, prompt.system[0]!.split("\n").at(-1));
        return answer({});
      },
    });
    expect(asked).toEqual(["local-model", `The user's time zone is ${TZ}. Right now it is ${draftPromptNow(new Date(NOW), TZ)}.`]);
    expect(draft.schedule).toEqual({ kind: "cron", expr: "0 8 * * 1-5", tz: TZ });
  });

  it("wraps a reader error, and defaults to the settings' model", async () => {
    let model = "";
    const failing = draftScheduledTask(settings, "remind me daily", undefined, {
      now: () => NOW,
      ask: async (_s, name) => {
        model = name;
        return "I can't do that";
      },
    });
    await expect(failing).rejects.toThrow("Couldn't draft that task: no draft in the answer.");
    expect(model).toBe("settings-model");
  });
});
