import { describe, expect, it } from "vitest";
import { defaultThreadSlots } from "./thread-slots";
import { aboutThisComputer } from "@/kit/platform-words";

describe("the thread view's line for a request from the phone", () => {
  it.each([
    [{ status: "waiting", requestedAt: Date.now() }, "Sent to this Mac…"],
    [{ status: "waiting", kind: "image", requestedAt: Date.now() - 3 * 60_000 }, "Waiting for this Mac. Open Morvo AI on this Mac to answer this."],
    [{ status: "failed", error: "The model gave no reply.", requestedAt: 1 }, "This Mac couldn't do this: The model gave no reply."],
    [{ status: "cancelled", requestedAt: 1 }, "Cancelled."],
  ])("%o", (handoff, line) => {
    // The page's words for this computer apply on top: "this computer" away from a Mac.
    expect(defaultThreadSlots.handoffStatusText(handoff)).toBe(aboutThisComputer(line));
  });
});
