// @vitest-environment happy-dom
// The confirmation of a task drafted from a message: answering it hands the user back to the message box
// the message came from.
import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { useState } from "react";
import type { TaskDraft } from "@/engine/tasks/task-draft";
import { ScheduleConfirmDialog } from "./schedule-confirm-dialog";

// The message box keeps its claim on the focus for a moment after the dialog closes; that moment is run out
// while the document still exists, so no timer of this file outlives it.
afterEach(() => {
  act(() => vi.advanceTimersByTime(2000));
  vi.useRealTimers();
  cleanup();
});

const DRAFT: TaskDraft = { title: "Build check", instruction: "Check the build.", schedule: { kind: "cron", expr: "0 8 * * 1-5", tz: "UTC" }, watch: false };

/** The composer's message box and, while a draft waits, the dialog, as the app shell puts them up. */
function Screen() {
  const [draft, setDraft] = useState<TaskDraft | null>(DRAFT);
  return (
    <>
      <div data-slot="composer">
        <textarea aria-label="Message" />
      </div>
      {draft ? <ScheduleConfirmDialog draft={draft} onCancel={() => setDraft(null)} onConfirm={() => setDraft(null)} /> : null}
    </>
  );
}

describe("ScheduleConfirmDialog", () => {
  it.each([
    ["Cancel", () => fireEvent.click(screen.getByRole("button", { name: "Cancel" }))],
    ["Escape", () => fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" })],
  ])("gives the focus back to the message box after %s", async (_, close) => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    render(<Screen />);
    await waitFor(() => expect(screen.getByRole("dialog").contains(document.activeElement)).toBe(true));
    act(close);
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    await waitFor(() => expect(document.activeElement).toBe(screen.getByRole("textbox", { name: "Message" })));
  });
});
