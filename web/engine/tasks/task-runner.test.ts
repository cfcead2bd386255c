import { describe, expect, it, vi } from "vitest";
import type { TurnOutcome, VuriController } from "@/engine/controller/controller";
import { makeTaskRunner, TASK_CHAT_DELETED } from "./task-runner";

const outcome: TurnOutcome = { text: "Done", drop: () => {} };
const hooks = { waiting: () => {} };

function controller(streaming: boolean, sendAnswer: TurnOutcome | undefined) {
  const send = vi.fn(async () => sendAnswer);
  const vuri = { streaming, threads: [{ id: "thr1", title: "Daily", updatedAt: 0, messages: [] }], send } as unknown as VuriController;
  return { vuri, send };
}

describe("the task runner", () => {
  it.each([
    { name: "a reply streams: not run", streaming: true, threadId: "thr1", sendAnswer: outcome, result: false, sent: false },
    { name: "the turn answers: its outcome", streaming: false, threadId: "thr1", sendAnswer: outcome, result: outcome, sent: true },
    { name: "the turn gives nothing: false", streaming: false, threadId: "thr1", sendAnswer: undefined, result: false, sent: true },
  ])("$name", async ({ streaming, threadId, sendAnswer, result, sent }) => {
    const { vuri, send } = controller(streaming, sendAnswer);
    const runner = makeTaskRunner(() => vuri);
    expect(runner.busy()).toBe(streaming);
    await expect(runner.run({ threadId, instruction: "Summarise my day" }, hooks)).resolves.toBe(result);
    if (sent) expect(send).toHaveBeenCalledWith("Summarise my day", { threadId: "thr1", task: hooks });
    else expect(send).not.toHaveBeenCalled();
  });

  it("fails a task whose chat was deleted", async () => {
    const { vuri, send } = controller(false, outcome);
    await expect(makeTaskRunner(() => vuri).run({ threadId: "thr-gone", instruction: "x" }, hooks)).rejects.toThrow(TASK_CHAT_DELETED);
    expect(send).not.toHaveBeenCalled();
  });

  it("reads the controller of the moment, not the one it was made with", async () => {
    let now = controller(false, outcome).vuri;
    const runner = makeTaskRunner(() => now);
    now = controller(true, outcome).vuri;
    expect(runner.busy()).toBe(true);
    await expect(runner.run({ threadId: "thr1", instruction: "x" }, hooks)).resolves.toBe(false);
  });
});
