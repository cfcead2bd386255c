// Scheduled tasks. A task falls due when the stand-in's clock reaches its nextRunAt (checked before every
// call). A task that can run in the cloud (no bot, or a bot with a cloud copy) is run at once by the
// scripted model: its output waits as the run's pending output until a device acknowledges delivery. A task
// of a bot without a cloud copy becomes due on devices until one of them claims it.
//
// Run statuses: "running" (a device run in progress, or a cloud output not yet delivered), "delivered",
// "needs_review" (drafted connector actions wait for a decision), "skipped" (a watch run with nothing to
// report) and "failed". A "once" task is switched off after it has run.

import { nextCronTime } from "./cron.mjs";
import { replyText } from "./model.mjs";
import { CloudError, randomHex } from "./state.mjs";

function parseSchedule(text) {
  let schedule;
  try {
    schedule = JSON.parse(text);
  } catch {
    throw new CloudError("tasks:create: schedule must be the JSON text of a schedule");
  }
  if (schedule?.kind === "once") {
    if (!Number.isFinite(schedule.at)) throw new CloudError("tasks:create: a once schedule needs the time at");
    return schedule;
  }
  if (schedule?.kind === "cron") {
    if (typeof schedule.expr !== "string" || typeof schedule.tz !== "string") throw new CloudError("tasks:create: a cron schedule needs expr and tz");
    try {
      nextCronTime(schedule.expr, schedule.tz, 0);
    } catch (error) {
      throw new CloudError(`tasks:create: ${error instanceof RangeError ? "unknown time zone" : error.message}`);
    }
    return schedule;
  }
  throw new CloudError('tasks:create: schedule kind must be "once" or "cron"');
}

function nextRun(task, afterMs) {
  const schedule = JSON.parse(task.schedule);
  if (schedule.kind === "once") return schedule.at;
  return nextCronTime(schedule.expr, schedule.tz, afterMs);
}

function taskById(account, taskId) {
  const task = account.tasks.get(taskId);
  if (!task) throw new CloudError("task not found");
  return task;
}

function runById(account, runId) {
  const run = account.runs.get(runId);
  if (!run) throw new CloudError("run not found");
  return run;
}

function cloudRunnable(task) {
  return !task.botId || task.botCopy !== null;
}

function newRun(account, task, now, fields) {
  const run = { _id: `run_${randomHex(8)}`, taskId: task._id, startedAt: now, status: "running", error: undefined, output: null, delivered: false, acknowledged: false, waiting: null, drafts: null, ...fields };
  account.runs.set(run._id, run);
  return run;
}

/** Starts one occurrence of a task: a cloud run through the model, or a due entry for devices. */
function startOccurrence(ctx, account, task) {
  const now = ctx.now;
  if (!cloudRunnable(task)) {
    if (!account.due.some((d) => d.taskId === task._id)) account.due.push({ taskId: task._id, since: now });
    return;
  }
  const reply = ctx.model.take({ messages: [{ role: "user", content: task.instruction }] });
  const failed = Number.isSafeInteger(reply.status) && reply.status !== 200;
  if (typeof reply.error === "string" || failed) {
    newRun(account, task, now, { status: "failed", error: reply.error ?? `The cloud run failed (HTTP ${reply.status}).`, retryable: true });
    return;
  }
  newRun(account, task, now, { output: replyText(reply) });
}

/** Fires every enabled task whose time has come; called before each function of the account runs. */
export function advanceTasks(ctx, account) {
  for (const task of account.tasks.values()) {
    if (!task.enabled || task.nextRunAt === null || task.nextRunAt > ctx.now) continue;
    startOccurrence(ctx, account, task);
    if (JSON.parse(task.schedule).kind === "once") task.enabled = false;
    else task.nextRunAt = nextRun(task, ctx.now);
  }
}

function publicTask(task) {
  const row = { _id: task._id, threadId: task.threadId, title: task.title, instruction: task.instruction, schedule: task.schedule, enabled: task.enabled, nextRunAt: task.nextRunAt };
  if (task.watch !== undefined) row.watch = task.watch;
  if (task.botId !== undefined) row.botId = task.botId;
  if (task.botCopy) {
    row.botName = task.botCopy.name;
    row.botMemory = Array.isArray(task.botCopy.memory);
    row.botFiles = Array.isArray(task.botCopy.files);
  }
  return row;
}

function checkBotCopy(bot, where) {
  if (bot === null || typeof bot !== "object" || Array.isArray(bot) || typeof bot.name !== "string" || typeof bot.instructions !== "string") {
    throw new CloudError(`${where}: the bot copy needs a name and instructions`);
  }
  return bot;
}

const taskIdOnly = { taskId: "string" };
const runIdOnly = { runId: "string" };

function simple(run) {
  return { kind: "mutation", args: taskIdOnly, run };
}

export const taskFunctions = {
  "tasks:list": {
    kind: "query",
    args: {},
    run: ({ account }) => [...account.tasks.values()].map(publicTask),
  },
  "tasks:create": {
    kind: "mutation",
    args: { threadId: "string", title: "string", instruction: "string", schedule: "string", watch: "boolean?", botId: "string?", cloudBot: "object?" },
    run({ account, args, now }) {
      if (!args.title.trim() || !args.instruction.trim()) throw new CloudError("tasks:create: title and instruction must not be empty");
      parseSchedule(args.schedule);
      const task = {
        _id: `task_${randomHex(8)}`,
        threadId: args.threadId,
        title: args.title,
        instruction: args.instruction,
        schedule: args.schedule,
        enabled: true,
        nextRunAt: null,
        watch: args.watch,
        botId: args.botId,
        botCopy: args.cloudBot ? checkBotCopy(args.cloudBot, "tasks:create") : null,
        createdAt: now,
      };
      task.nextRunAt = nextRun(task, now);
      account.tasks.set(task._id, task);
      return task._id;
    },
  },
  "tasks:updateBotSnapshot": {
    kind: "mutation",
    args: { taskId: "string", bot: "object" },
    run({ account, args }) {
      const task = taskById(account, args.taskId);
      if (!task.botId) throw new CloudError("this task has no bot");
      task.botCopy = checkBotCopy(args.bot, "tasks:updateBotSnapshot");
      return null;
    },
  },
  "tasks:setRunMode": {
    kind: "mutation",
    args: { taskId: "string", cloudBot: "object?" },
    run({ account, args }) {
      const task = taskById(account, args.taskId);
      if (!task.botId) throw new CloudError("this task has no bot");
      task.botCopy = args.cloudBot ? checkBotCopy(args.cloudBot, "tasks:setRunMode") : null;
      return null;
    },
  },
  "tasks:pause": simple(({ account, args }) => {
    taskById(account, args.taskId).enabled = false;
    return null;
  }),
  "tasks:resume": simple(({ account, args, now }) => {
    const task = taskById(account, args.taskId);
    task.enabled = true;
    task.nextRunAt = nextRun(task, now);
    return null;
  }),
  "tasks:runNow": simple((ctx) => {
    startOccurrence(ctx, ctx.account, taskById(ctx.account, ctx.args.taskId));
    return null;
  }),
  "tasks:remove": simple(({ account, args }) => {
    taskById(account, args.taskId);
    account.tasks.delete(args.taskId);
    account.due = account.due.filter((d) => d.taskId !== args.taskId);
    for (const [runId, run] of account.runs) if (run.taskId === args.taskId) account.runs.delete(runId);
    return null;
  }),
  "tasks:listRuns": {
    kind: "query",
    args: taskIdOnly,
    run({ account, args }) {
      taskById(account, args.taskId);
      return [...account.runs.values()]
        .filter((run) => run.taskId === args.taskId)
        .reverse()
        .map((run) => ({ _id: run._id, startedAt: run.startedAt, status: run.status, ...(run.error === undefined ? {} : { error: run.error }) }));
    },
  },
  "tasks:pendingOutput": {
    kind: "query",
    args: taskIdOnly,
    run({ account, args }) {
      taskById(account, args.taskId);
      const run = [...account.runs.values()].find((r) => r.taskId === args.taskId && r.output !== null && !r.delivered);
      return run ? { runId: run._id, output: run.output } : null;
    },
  },
  "deliver:acknowledge": {
    kind: "mutation",
    args: runIdOnly,
    run({ account, args }) {
      const run = runById(account, args.runId);
      if (run.output === null) throw new CloudError("this run has no output to deliver");
      run.delivered = true;
      run.status = "delivered";
      return null;
    },
  },
  "tasks:dueOnDevice": {
    kind: "query",
    args: {},
    run: ({ account }) =>
      account.due
        .map((d) => account.tasks.get(d.taskId))
        .filter(Boolean)
        .map((task) => ({ taskId: task._id, threadId: task.threadId, title: task.title, instruction: task.instruction, watch: task.watch ?? false })),
  },
  "tasks:claimDeviceRun": {
    kind: "mutation",
    args: taskIdOnly,
    run({ account, args, now }) {
      const index = account.due.findIndex((d) => d.taskId === args.taskId);
      if (index === -1) return null;
      account.due.splice(index, 1);
      const task = taskById(account, args.taskId);
      return { runId: newRun(account, task, now, { device: true })._id };
    },
  },
  "tasks:finishDeviceRun": {
    kind: "mutation",
    args: { runId: "string", error: "string?", outcome: ["nothing", "reported", undefined] },
    run({ account, args }) {
      const run = runById(account, args.runId);
      if (!run.device || run.status !== "running") throw new CloudError("this run is not running on a device");
      run.waiting = null;
      if (args.error !== undefined) Object.assign(run, { status: "failed", error: args.error, retryable: true });
      else run.status = args.outcome === "nothing" ? "skipped" : "delivered";
      return null;
    },
  },
  "tasks:deviceRunWaiting": {
    kind: "mutation",
    args: { runId: "string", summary: "string|null", device: "string" },
    run({ account, args }) {
      const run = runById(account, args.runId);
      if (run.status !== "running") throw new CloudError("this run is not running");
      run.waiting = args.summary === null ? null : { summary: args.summary, device: args.device };
      return null;
    },
  },
  "tasks:needsYou": {
    kind: "query",
    args: {},
    run({ account }) {
      const items = [];
      for (const run of account.runs.values()) {
        const task = account.tasks.get(run.taskId);
        if (!task) continue;
        const base = { taskId: task._id, runId: run._id, title: task.title, startedAt: run.startedAt };
        if (run.status === "running" && run.waiting) items.push({ kind: "waiting", ...base, ...run.waiting });
        else if (run.status === "needs_review") items.push({ kind: "review", ...base, drafts: run.drafts.map((d) => ({ ...d })) });
        else if (run.status === "failed" && !run.acknowledged) items.push({ kind: "failed", ...base, error: run.error ?? "", retryable: run.retryable === true });
      }
      return items;
    },
  },
  "tasks:retryRun": {
    kind: "mutation",
    args: runIdOnly,
    run(ctx) {
      const run = runById(ctx.account, ctx.args.runId);
      if (run.status !== "failed") throw new CloudError("only a failed run can be retried");
      run.acknowledged = true;
      startOccurrence(ctx, ctx.account, taskById(ctx.account, run.taskId));
      return null;
    },
  },
  "tasks:acknowledgeRun": {
    kind: "mutation",
    args: runIdOnly,
    run({ account, args }) {
      const run = runById(account, args.runId);
      if (run.status !== "failed") throw new CloudError("only a failed run can be dismissed");
      run.acknowledged = true;
      return null;
    },
  },
};

/** Test control: a cloud run of `taskId` that drafted connector actions waiting for a decision. */
export function addReviewRun(account, taskId, drafts, now) {
  const task = taskById(account, taskId);
  if (!Array.isArray(drafts) || drafts.length === 0) throw new CloudError("drafts must be a non-empty list");
  const withIds = drafts.map((d) => ({ id: `apr_${randomHex(8)}`, tool: String(d.tool), input: d.input ?? {}, summary: String(d.summary ?? d.tool) }));
  return newRun(account, task, now, { status: "needs_review", drafts: withIds });
}
