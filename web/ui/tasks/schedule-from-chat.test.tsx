// @vitest-environment happy-dom
// A chat message as a scheduling request: what is handed to the chat instead, and the confirmation.
import { act, renderHook } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { toast } from "sonner";
import type { VuriController } from "@/engine/controller/controller";
import { NOT_READY_TASKS, type ScheduledTasksState } from "@/ui/frame/pending-hooks";
import { useScheduleFromChat, type DraftSchedule, type TaskDraft } from "./schedule-from-chat";

vi.mock("sonner", () => ({ toast: { success: vi.fn(), error: vi.fn() } }));

const draft: TaskDraft = { title: "Morning brief", instruction: "Summarise my inbox", schedule: { kind: "cron", expr: "0 8 * * *", tz: "UTC" }, watch: false };
const vuri = { createTaskThread: vi.fn(() => "thr-task") } as unknown as VuriController;

function tasks(ready: boolean, create = vi.fn(async () => undefined)): ScheduledTasksState {
  return { ...NOT_READY_TASKS, ready, create };
}

beforeEach(() => vi.clearAllMocks());

describe("scheduling from the chat", () => {
  it.each<{ name: string; ready: boolean; drafter?: DraftSchedule; taken: boolean; asked: boolean }>([
    { name: "no task system ready: the chat gets it", ready: false, drafter: async () => draft, taken: false, asked: false },
    { name: "no drafting yet: the chat gets it", ready: true, drafter: undefined, taken: false, asked: false },
    { name: "no scheduling phrase: the chat gets it", ready: true, drafter: async () => null, taken: false, asked: true },
    { name: "no scheduling phrase, answered at once: the chat gets it", ready: true, drafter: () => null, taken: false, asked: true },
    { name: "drafting fails: the chat gets it", ready: true, drafter: async () => Promise.reject(new Error("model down")), taken: false, asked: true },
    { name: "a draft: kept for confirmation", ready: true, drafter: async () => draft, taken: true, asked: true },
  ])("$name", async ({ ready, drafter, taken, asked }) => {
    const spy = drafter ? vi.fn(drafter) : undefined;
    const { result } = renderHook(() => useScheduleFromChat(vuri, tasks(ready), spy, () => {}));
    let answer: boolean | undefined;
    await act(async () => {
      answer = await result.current.scheduleFromChat("every morning at 8 summarise my inbox");
    });
    expect(answer).toBe(taken);
    expect(result.current.draft).toEqual(taken ? draft : null);
    if (spy) expect(spy.mock.calls.length > 0).toBe(asked);
  });

  it("answers false at once, without a promise, when nothing can be drafted", () => {
    for (const [ready, drafter] of [[false, async () => draft], [true, undefined], [true, () => null]] as const) {
      const { result } = renderHook(() => useScheduleFromChat(vuri, tasks(ready), drafter, () => {}));
      expect(result.current.scheduleFromChat("hello")).toBe(false);
    }
  });

  it("confirming creates the chat, then the task, and shows the tasks", async () => {
    const create = vi.fn(async () => undefined);
    const scheduled = vi.fn();
    const { result } = renderHook(() => useScheduleFromChat(vuri, tasks(true, create), async () => draft, scheduled));
    await act(async () => void (await result.current.scheduleFromChat("x")));
    await act(() => result.current.confirm());
    expect(vuri.createTaskThread).toHaveBeenCalledWith("Morning brief");
    expect(create).toHaveBeenCalledWith({ threadId: "thr-task", ...draft });
    expect(toast.success).toHaveBeenCalledWith("Scheduled: Morning brief");
    expect(scheduled).toHaveBeenCalledOnce();
    expect(result.current.draft).toBeNull();
  });

  it("a failed creation shows its message and keeps the chat made for it", async () => {
    const create = vi.fn(async () => Promise.reject(new Error("Too many tasks.")));
    const scheduled = vi.fn();
    const { result } = renderHook(() => useScheduleFromChat(vuri, tasks(true, create), async () => draft, scheduled));
    await act(async () => void (await result.current.scheduleFromChat("x")));
    await act(() => result.current.confirm());
    expect(vuri.createTaskThread).toHaveBeenCalledOnce();
    expect(toast.error).toHaveBeenCalledWith("Too many tasks.");
    expect(scheduled).not.toHaveBeenCalled();
  });

  it("cancelling drops the draft without creating anything", async () => {
    const create = vi.fn(async () => undefined);
    const { result } = renderHook(() => useScheduleFromChat(vuri, tasks(true, create), async () => draft, () => {}));
    await act(async () => void (await result.current.scheduleFromChat("x")));
    act(() => result.current.cancel());
    expect(result.current.draft).toBeNull();
    expect(create).not.toHaveBeenCalled();
  });
});
