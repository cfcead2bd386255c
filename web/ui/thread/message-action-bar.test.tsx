// @vitest-environment happy-dom
// The action bar makes a tooltip only for the button the pointer rests on or the focus is in: a chat opens
// with a screenful of bars, and a tooltip for each of their buttons was most of what a bar cost to draw.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { Message } from "@/records/controller-types";
import { TooltipProvider, TOOLTIP_DELAY_MS } from "@/kit/tooltip";
import { MessageActionBar } from "./message-action-bar";

const reply: Message = { id: "a1", role: "assistant", text: "An answer.", createdAt: 1 };

function renderBar() {
  return render(
    <TooltipProvider>
      <MessageActionBar message={reply} streaming={false} isLatestExchange onFeedback={() => {}} onRetry={() => {}} onEdit={() => {}} onSave={() => {}} />
    </TooltipProvider>,
  );
}

/** The text of the tooltip shown (its text for assistive technology), or null when none is in the page. */
const shownTip = () => document.querySelector("[role=tooltip]")?.textContent ?? null;
const tipParts = () => document.querySelectorAll("[data-slot=tooltip-trigger], [data-slot=tooltip-content]").length;

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("the action bar's tooltips", () => {
  it("are made for no button until one is focused, then for that one only, and leave with the focus", () => {
    const { container } = renderBar();
    expect(container.querySelectorAll("button").length).toBeGreaterThan(3);
    expect(tipParts()).toBe(0);

    const retry = screen.getByRole("button", { name: "Retry this response" });
    act(() => retry.focus());
    expect(shownTip()).toBe("Retry with the current model");
    expect(container.querySelectorAll("[data-slot=tooltip-trigger]").length).toBe(1);
    // The button keeps the focus: the tooltip came beside it, it was not drawn again.
    expect(document.activeElement).toBe(retry);

    act(() => retry.blur());
    expect(tipParts()).toBe(0);
  });

  it("shows on hover after the wait, moves to the next button at once, and leaves on a press", () => {
    vi.useFakeTimers();
    renderBar();
    const copy = screen.getByRole("button", { name: "Copy message" });
    const save = screen.getByRole("button", { name: "Save to Artifacts" });
    fireEvent.pointerOver(copy, { pointerType: "mouse" });
    act(() => vi.advanceTimersByTime(TOOLTIP_DELAY_MS - 50));
    expect(shownTip()).toBeNull();
    act(() => vi.advanceTimersByTime(100));
    expect(shownTip()).toBe("Copy");

    fireEvent.pointerOut(copy, { pointerType: "mouse", relatedTarget: save });
    fireEvent.pointerOver(save, { pointerType: "mouse", relatedTarget: copy });
    expect(shownTip()).toBe("Save to Artifacts");

    fireEvent.pointerDown(save, { pointerType: "mouse" });
    expect(tipParts()).toBe(0);
  });
});
