// Device runs end to end: the real controller answering through the chat server stand-in, the task pass
// against the cloud stand-in, and the app shell's runner between them.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { BackendClient } from "@/sync/backend-client";
import { makeTaskRunner } from "@/engine/tasks/task-runner";
import { controllerOf, VuriStore } from "../controller/controller";
import { CloudConsent } from "../controller/consent";
import { MemoryStore } from "@/records/storage";
import { startLlama, type LlamaStandIn } from "../testing/llama-stand-in";
import { startCloud, type StandIn } from "../testing/stand-in";
import { runGated } from "../tools/approvals";
import type { ToolSetFactory } from "../tools/executors";
import { findToolSpec } from "../tools/tool-catalog";
import type { NeedsYouItem, TaskRun } from "./scheduled-tasks";
import { ScheduledTasksStore } from "./scheduled-tasks-store";
import { WATCH_INSTRUCTION } from "./schedules";

let llama: LlamaStandIn;
let cloud: StandIn & { token: string };
let client: BackendClient;

beforeAll(async () => {
  [llama, cloud] = await Promise.all([startLlama(), startCloud()]);
  client = new BackendClient(cloud.origin);
  client.setAuth(cloud.token);
});
afterAll(async () => {
  await Promise.all([llama?.stop(), cloud?.stop()]);
});

const TITLE_OR_MEMORY = [
  { match: { system: "Write a short title" }, text: '{"title": "Task chat"}' },
  { match: { system: "long-term memory" }, text: '{"save": false}' },
];

const stores: ScheduledTasksStore[] = [];
beforeEach(async () => {
  for (const task of await client.query<{ _id: string }[]>("tasks:list", {})) await client.mutation("tasks:remove", { taskId: task._id });
});
afterEach(() => stores.splice(0).forEach((store) => store.dispose()));

function setUp(tools?: ToolSetFactory) {
  const store = new MemoryStore();
  store.setItem("vuri:settings", JSON.stringify({ localBaseUrl: llama.baseUrl, cloudUrl: `${cloud.origin}/chat` }));
  const vuri = new VuriStore({
    store,
    isDesktopShell: () => false,
    account: { enabled: true, signedIn: true, assistantName: null, getToken: async () => cloud.token },
    consent: new CloudConsent(new MemoryStore()),
    warn: () => {},
    timeZone: "UTC",
    ...(tools ? { tools } : {}),
  });
  vuri.start();
  const runner = makeTaskRunner(() => controllerOf(vuri));
  const tasks = new ScheduledTasksStore({ ready: true, client: async () => client }, { deliver: vuri.deliverTaskResult, runner });
  stores.push(tasks);
  return { vuri, tasks };
}

/** A task of a bot without a cloud copy, in a new chat of its own. */
async function botTask(vuri: VuriStore, tasks: ScheduledTasksStore, instruction: string, watch = false) {
  const threadId = vuri.createTaskThread(instruction);
  await tasks.create({ threadId, title: instruction, instruction, schedule: { kind: "cron", expr: "0 9 * * *", tz: "UTC" }, botId: "bot-1", watch });
  return { threadId, taskId: tasks.getState().tasks.find((task) => task.threadId === threadId)!._id };
}

/** The same, made due on devices now (without a pass). */
async function dueBotTask(vuri: VuriStore, tasks: ScheduledTasksStore, instruction: string, watch = false) {
  const made = await botTask(vuri, tasks, instruction, watch);
  await client.mutation("tasks:runNow", { taskId: made.taskId });
  return made;
}

const messagesOf = (vuri: VuriStore, threadId: string) =>
  vuri.getView().threads.find((thread) => thread.id === threadId)!.messages.map((message) => [message.role, message.text]);
const runsOf = (taskId: string) => client.query<TaskRun[]>("tasks:listRuns", { taskId });

describe("a device run", () => {
  it("of a bot without a cloud copy shows as an exchange in its chat", async () => {
    await llama.script([...TITLE_OR_MEMORY, { match: "Summarise the build", text: "The build is green." }]);
    const { vuri, tasks } = setUp();
    const { threadId, taskId } = await dueBotTask(vuri, tasks, "Summarise the build");
    await tasks.refresh();
    expect(messagesOf(vuri, threadId)).toEqual([
      ["user", "Summarise the build"],
      ["assistant", "The build is green."],
    ]);
    expect(await runsOf(taskId)).toMatchObject([{ status: "delivered" }]);
  });

  it.each([
    ["leaves no trace when a watch has nothing to report", "Tell me when the price drops", "Checked.\n**NOTHING_TO_REPORT.**", "skipped", 0],
    ["stays when a watch reports", "Tell me when the shop opens", "The shop opened at 9.", "delivered", 2],
  ])("%s", async (_name, instruction, answer, status, kept) => {
    await llama.script([...TITLE_OR_MEMORY, { match: instruction, text: answer }]);
    const { vuri, tasks } = setUp();
    const { threadId, taskId } = await dueBotTask(vuri, tasks, instruction, true);
    await tasks.refresh();
    expect(messagesOf(vuri, threadId)).toHaveLength(kept);
    expect(await runsOf(taskId)).toMatchObject([{ status }]);
    // The watch rule reached the model with the instruction.
    const asked = (await llama.chatRequests()).find((request) => JSON.stringify(request.messages).includes(instruction));
    expect(JSON.stringify(asked.messages)).toContain(WATCH_INSTRUCTION);
  });

  it("fails with its message when the task's chat was deleted", async () => {
    const { vuri, tasks } = setUp();
    const { threadId, taskId } = await dueBotTask(vuri, tasks, "Check the logs");
    vuri.deleteThread(threadId);
    await tasks.refresh();
    expect(await runsOf(taskId)).toMatchObject([{ status: "failed", error: "The task's chat was deleted." }]);
    expect(tasks.getState().needsYou).toMatchObject([{ kind: "failed", taskId, error: "The task's chat was deleted." }]);
  });

  it("is not claimed while a reply streams", async () => {
    await llama.script([...TITLE_OR_MEMORY, { match: "slow question", text: "A slow answer.", delayMs: 1_500 }]);
    const { vuri, tasks } = setUp();
    const first = await botTask(vuri, tasks, "First job");
    const second = await botTask(vuri, tasks, "Second job");
    for (const { taskId } of [first, second]) await client.mutation("tasks:runNow", { taskId });
    const reply = vuri.send("a slow question");
    await expect.poll(() => vuri.getView().streaming).toBe(true);
    await tasks.refresh();
    expect(await client.query<unknown[]>("tasks:dueOnDevice", {})).toHaveLength(2);
    await reply;
  });

  it("that asks for approval tells the backend what waits, then that nothing does", async () => {
    await llama.script([
      ...TITLE_OR_MEMORY,
      { match: { tool: "apple_notes_create", lastRole: "user" }, toolCalls: [{ name: "apple_notes_create", input: { title: "Build", body: "green" } }] },
      { match: { lastRole: "tool" }, text: "Noted." },
    ]);
    const tools: ToolSetFactory = (request) => [
      {
        spec: findToolSpec("apple_notes_create")!,
        execute: (input) => runGated(request.approval, "apple_notes_create", input, async () => ({ text: "Note saved.", failed: false })),
      },
    ];
    const { vuri, tasks } = setUp(tools);
    const { taskId } = await dueBotTask(vuri, tasks, "Note the build state");
    const pass = tasks.refresh();
    await expect.poll(() => vuri.getView().pendingApproval, { timeout: 10_000 }).not.toBeNull();
    const summary = vuri.getView().pendingApproval!.summary;
    await expect.poll(() => client.query<NeedsYouItem[]>("tasks:needsYou", {}), { timeout: 10_000 }).toMatchObject([{ kind: "waiting", taskId, summary, device: "Mac" }]);
    vuri.answerApproval("allow-once");
    await pass;
    expect(await client.query<NeedsYouItem[]>("tasks:needsYou", {})).toEqual([]);
    expect(await runsOf(taskId)).toMatchObject([{ status: "delivered" }]);
  });
});
