// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import type { NeedsYouItem } from "@/engine/tasks/scheduled-tasks";
import { NeedsYouList, taskDraftCard } from "./needs-you-list";

afterEach(cleanup);

const base = { taskId: "t1", runId: "r1", title: "Inbox", startedAt: Date.parse("2026-05-04T08:05:00Z") };

function list(items: NeedsYouItem[], busy = false) {
  const props = { titleThread: () => null, onOpenChat: vi.fn(), onDecide: vi.fn(), onRetry: vi.fn(), onDismiss: vi.fn() };
  render(<NeedsYouList items={items} busy={busy} {...props} />);
  return props;
}

describe("NeedsYouList", () => {
  it("says when a review's drafts were all decided on another device", () => {
    list([{ ...base, kind: "review", drafts: [] }]);
    expect(screen.getByText("Its drafts were decided on another device.")).toBeTruthy();
  });

  it.each([
    ["Mac", "Open its chat to decide."],
    ["iPhone", "Decide it in its chat on your iPhone."],
  ])("tells where a run waiting on a %s is decided", (device, line) => {
    list([{ ...base, kind: "waiting", summary: "Send the mail", device }]);
    expect(screen.getByText("Send the mail")).toBeTruthy();
    expect(screen.getByText(line)).toBeTruthy();
  });

  it("ignores a draft's answer while an action runs", () => {
    const drafts = [{ id: "d1", tool: "gmail_send", input: { to: "a@b.c" }, summary: "Send it" }];
    const idle = list([{ ...base, kind: "review", drafts }]);
    fireEvent.click(screen.getByRole("button", { name: "Allow once" }));
    expect(idle.onDecide).toHaveBeenCalledWith("d1", "allow-once");
    cleanup();
    const busy = list([{ ...base, kind: "review", drafts }], true);
    fireEvent.click(screen.getByRole("button", { name: "Deny" }));
    expect(busy.onDecide).not.toHaveBeenCalled();
  });
});

describe("taskDraftCard", () => {
  it("offers no lasting choice", () => {
    const card = taskDraftCard({ id: "d1", tool: "gmail_send", input: {}, summary: "Send it" });
    expect(card).toMatchObject({ toolName: "gmail_send", source: "task", summary: "Send it" });
    expect(card.choices.map((choice) => choice.id)).toEqual(["allow-once", "deny"]);
  });
});
