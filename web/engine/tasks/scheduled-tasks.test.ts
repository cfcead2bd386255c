import { describe, expect, it } from "vitest";
import { BUSY_SKIP, countNeedsYou, engineLabel, isBotCloudTask, nextRunLabel, runDueDeviceTasks, runStatusLabel, scheduleLabel, shortRunTime, taskNote } from "./scheduled-tasks";
import { WATCH_INSTRUCTION } from "./schedules";

const NOW = Date.parse("2026-05-04T12:00:00Z");
const due = { taskId: "t", threadId: "c", title: "Morning daily brief", instruction: "Give me my daily brief", watch: false };

describe("labels", () => {
  it.each([
    ["on-device", "On this device"],
    ["cloud", "Cloud"],
    ["", "Cloud"],
  ])("engineLabel(%j)", (label, expected) => expect(engineLabel(label)).toBe(expected));

  it.each([
    ["running", "Running"],
    ["delivered", "Delivered"],
    ["needs_review", "Needs your review"],
    ["skipped", "Skipped"],
    ["failed", "Failed"],
    ["queued", "queued"],
  ])("runStatusLabel(%j)", (status, expected) => expect(runStatusLabel(status)).toBe(expected));

  it.each([
    [JSON.stringify({ kind: "cron", expr: "0 8 * * *", tz: "Europe/Berlin" }), "every day at 08:00 (Europe/Berlin)"],
    [JSON.stringify({ kind: "once", at: NOW }), `Once, ${new Date(NOW).toLocaleString()}`],
    ["{not json", "Unknown schedule"],
    [JSON.stringify({ kind: "yearly" }), "Unknown schedule"],
  ])("scheduleLabel(%s)", (schedule, expected) => expect(scheduleLabel({ schedule })).toBe(expected));

  it.each([
    [{ enabled: false, nextRunAt: NOW + 60_000 }, "Paused"],
    [{ enabled: true, nextRunAt: NOW }, "Running soon"],
    [{ enabled: true, nextRunAt: NOW - 1 }, "Running soon"],
    [{ enabled: true, nextRunAt: NOW + 60_000 }, `Next: ${shortRunTime(NOW + 60_000)}`],
  ])("nextRunLabel(%o)", (task, expected) => expect(nextRunLabel(task, NOW)).toBe(expected));

  it.each([
    [{ botId: "b", botName: "Scout" }, true],
    [{ botId: "b" }, false],
    [{ botName: "Scout" }, false],
  ])("isBotCloudTask(%o)", (task, expected) => expect(isBotCloudTask(task)).toBe(expected));

  it.each([
    [[], 0],
    [[{ kind: "review", drafts: [{}, {}, {}] }], 3],
    [[{ kind: "review", drafts: [] }], 1],
    [[{ kind: "review" }], 1],
    [[{ kind: "waiting" }, { kind: "failed" }, { kind: "review", drafts: [{}, {}] }], 4],
  ])("countNeedsYou(%j) = %i", (items, expected) => expect(countNeedsYou(items as never)).toBe(expected));
});

describe("taskNote", () => {
  const dailyBrief = { rules: "RULES", isDailyBriefTask: (task: { instruction: string }) => task.instruction.startsWith("Give me") };
  it.each([
    [{ ...due, instruction: "Check", watch: false }, undefined],
    [{ ...due, instruction: "Check", watch: true }, WATCH_INSTRUCTION],
    [{ ...due, watch: false }, "RULES"],
    [{ ...due, watch: true }, `${WATCH_INSTRUCTION}\nRULES`],
  ])("%#", (run, expected) => expect(taskNote(run, dailyBrief)).toBe(expected));

  it("gives no daily-brief note without the rules", () => expect(taskNote(due)).toBeUndefined());
});

describe("runDueDeviceTasks", () => {
  it("counts the runs that made a turn, skips runs claimed elsewhere, and ignores a failing waiting notice", async () => {
    const dueRuns = ["a", "b", "c", "d"].map((taskId) => ({ ...due, taskId, instruction: "Check", title: taskId }));
    const sent: [string, Record<string, unknown>][] = [];
    const calls = {
      query: async <T,>() => dueRuns as T,
      mutation: async <T,>(name: string, args: Record<string, unknown>): Promise<T> => {
        sent.push([name, args]);
        if (name === "tasks:deviceRunWaiting") throw new Error("offline");
        if (name === "tasks:claimDeviceRun") return (args.taskId === "b" ? null : { runId: `run-${String(args.taskId)}` }) as T;
        return null as T;
      },
    };
    const made = await runDueDeviceTasks(
      calls,
      () => false,
      async (run, hooks) => {
        hooks.waiting("Approve?");
        if (run.taskId === "c") return false;
        if (run.taskId === "d") throw new Error("boom");
        return { text: "done", drop: () => {} };
      },
      "Mac",
    );
    expect(made).toBe(1);
    expect(sent.filter(([name]) => name === "tasks:finishDeviceRun").map(([, args]) => args)).toEqual([
      { runId: "run-a" },
      { runId: "run-c", error: BUSY_SKIP },
      { runId: "run-d", error: "boom" },
    ]);
    expect(sent.filter(([name]) => name === "tasks:deviceRunWaiting")).toContainEqual(["tasks:deviceRunWaiting", { runId: "run-a", summary: "Approve?", device: "Mac" }]);
  });
});
