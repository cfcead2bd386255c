// @vitest-environment happy-dom
// The sample reply drawn out of sight after launch: drawn through the real reply view, in the rows of a
// made-up chat (the rows first, then the sample's parts two frames apart), once the page has had no input for a while, hidden from assistive technology and input while there, gone from the page two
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

  // Two frames later, the sample reply in them, a part at a time, two frames apart: each part's Markdown
  // is drawn through the real reply view, and every kind of block is drawn by one of them.
  const seen = new Set<string>();
  let drawn = sample()!;
  for (let part = 0; part < 3; part++) {
    await act(async () => vi.advanceTimersToNextFrame());
    await act(async () => vi.advanceTimersToNextFrame());
    drawn = sample()!;
    expect(drawn.getAttribute("aria-hidden")).toBe("true");
    expect(drawn.querySelectorAll("[data-slot=message-actions] button").length).toBeGreaterThan(3);
    for (const element of drawn.querySelectorAll(".prose-vuri h2, .prose-vuri [data-streamdown=strong], .prose-vuri strong, .prose-vuri em, .prose-vuri code, .prose-vuri a, .prose-vuri ul ul, .prose-vuri ol, .prose-vuri blockquote, .prose-vuri table, .prose-vuri pre"))
      seen.add(element.getAttribute("data-streamdown") === "strong" ? "strong" : element.tagName.toLowerCase());
  }
  expect(drawn.querySelector(".prose-vuri h2")).toBeNull();
  expect([...seen].sort()).toEqual(["a", "blockquote", "code", "em", "h2", "ol", "pre", "strong", "table", "ul"]);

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
