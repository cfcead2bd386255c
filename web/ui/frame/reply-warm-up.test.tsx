// @vitest-environment happy-dom
// The sample reply drawn out of sight after launch: drawn through the real reply view, in the rows of a
// made-up chat (the rows first, the sample two frames later), once the page has had no input for a while, hidden from assistive technology and input while there, gone from the page two
// frames later, and not drawn at all once a real reply is in the page.
import { act, render } from "@testing-library/react";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { ReplyWarmUp, WARM_UP_QUIET_MS } from "./reply-warm-up";

beforeEach(() => vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "requestAnimationFrame", "cancelAnimationFrame"] }));
afterEach(() => vi.useRealTimers());

it("draws the sample reply out of sight once, then leaves the page and tells the next warm-up", async () => {
  const done = vi.fn();
  const { container } = render(<ReplyWarmUp onDone={done} />);
  const sample = () => container.querySelector<HTMLElement>("[data-slot=reply-warm-up]");
  expect(sample()).toBeNull();

  // Typing and clicking put it off.
  for (const input of ["keydown", "pointerdown", "keydown"]) {
    await act(async () => vi.advanceTimersByTime(WARM_UP_QUIET_MS - 10));
    window.dispatchEvent(new Event(input));
  }
  await act(async () => vi.advanceTimersByTime(WARM_UP_QUIET_MS - 10));
  expect(sample()).toBeNull();
  await act(async () => vi.advanceTimersByTime(10));
  // First a chat's rows, as a chat opened later draws them: its messages and their action bars.
  const rows = sample()!;
  expect(rows.getAttribute("aria-hidden")).toBe("true");
  expect(rows.hasAttribute("inert")).toBe(true);
  expect(rows.querySelectorAll("[data-slot=message]").length).toBeGreaterThan(1);
  expect(rows.querySelectorAll("[data-slot=message-actions] button").length).toBeGreaterThan(3);
  expect(rows.querySelector(".prose-vuri h2")).toBeNull();

  // Two frames later, the sample reply in them.
  await act(async () => vi.advanceTimersToNextFrame());
  expect(sample()?.querySelector(".prose-vuri h2")).toBeNull();
  await act(async () => vi.advanceTimersToNextFrame());
  const drawn = sample()!;
  expect(drawn.getAttribute("aria-hidden")).toBe("true");
  expect(drawn.querySelector(".prose-vuri h2")?.textContent).toBe("A heading");
  expect(drawn.querySelector("pre, table")).not.toBeNull();
  expect(drawn.querySelectorAll("[data-slot=message-actions] button").length).toBeGreaterThan(3);

  await act(async () => vi.advanceTimersToNextFrame());
  expect(sample()).not.toBeNull();
  expect(done).not.toHaveBeenCalled();
  await act(async () => vi.advanceTimersToNextFrame());
  expect(sample()).toBeNull();
  await act(async () => vi.advanceTimersByTime(60_000));
  expect(container.innerHTML).toBe("");
  expect(done).toHaveBeenCalledTimes(1);
});

it("is not drawn once a real reply is in the page", async () => {
  const reply = document.createElement("div");
  reply.className = "prose-vuri";
  document.body.append(reply);
  try {
    const { container } = render(<ReplyWarmUp />);
    await act(async () => vi.advanceTimersByTime(WARM_UP_QUIET_MS));
    expect(container.querySelector("[data-slot=reply-warm-up]")).toBeNull();
    await act(async () => vi.advanceTimersToNextFrame());
    await act(async () => vi.advanceTimersByTime(60_000));
    expect(container.innerHTML).toBe("");
  } finally {
    reply.remove();
  }
});
