// @vitest-environment happy-dom
// The sample reply drawn out of sight after launch: drawn through the real reply view once the shell has
// settled, hidden from assistive technology and input while there, and gone from the page two frames later.
import { act, render } from "@testing-library/react";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { ReplyWarmUp } from "./reply-warm-up";

beforeEach(() => vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "requestAnimationFrame", "cancelAnimationFrame"] }));
afterEach(() => vi.useRealTimers());

it("draws the sample reply out of sight once, then leaves the page", async () => {
  const { container } = render(<ReplyWarmUp />);
  const sample = () => container.querySelector<HTMLElement>("[data-slot=reply-warm-up]");
  expect(sample()).toBeNull();

  await act(async () => vi.advanceTimersByTime(1000));
  const drawn = sample()!;
  expect(drawn.getAttribute("aria-hidden")).toBe("true");
  expect(drawn.hasAttribute("inert")).toBe(true);
  expect(drawn.querySelector(".prose-vuri h2")?.textContent).toBe("A heading");
  expect(drawn.querySelector("pre, table")).not.toBeNull();

  await act(async () => vi.advanceTimersToNextFrame());
  expect(sample()).not.toBeNull();
  await act(async () => vi.advanceTimersToNextFrame());
  expect(sample()).toBeNull();
  await act(async () => vi.advanceTimersByTime(60_000));
  expect(container.innerHTML).toBe("");
});
