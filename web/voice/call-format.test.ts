// @vitest-environment happy-dom
// The call screen's words and numbers: status lines, aura states, the length of a finished call, the
// running clock and the caption's tail.
import { act, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { callStatusText, captionTail, formatCallDuration, useCallClock, voiceAuraState } from "./call-format";
import type { VoiceCallState } from "./voice-session";

describe("formatCallDuration", () => {
  it.each([
    [59_600, "1m"],
    [65_000, "1m 5s"],
    [3_725_000, "1h 2m"],
    [400, "0s"],
    [0, "0s"],
    [-5_000, "0s"],
    [42_400, "42s"],
    [3_600_000, "1h 0m"],
  ])("%d ms reads %s", (ms, text) => {
    expect(formatCallDuration(ms)).toBe(text);
  });
});

describe("voiceAuraState", () => {
  it.each<[VoiceCallState, string]>([
    ["idle", "connecting"],
    ["connecting", "connecting"],
    ["listening", "listening"],
    ["user-speaking", "listening"],
    ["thinking", "thinking"],
    ["assistant-speaking", "speaking"],
    ["ended", "disconnected"],
    ["error", "failed"],
  ])("%s → %s", (state, aura) => {
    expect(voiceAuraState(state)).toBe(aura);
  });
});

describe("callStatusText", () => {
  it.each<[VoiceCallState, boolean, string | null, string]>([
    ["idle", false, null, "Connecting…"],
    ["connecting", false, null, "Connecting…"],
    ["listening", false, null, "Listening"],
    ["user-speaking", false, null, "Listening…"],
    ["thinking", false, null, "Thinking…"],
    ["assistant-speaking", false, null, "Speaking"],
    ["ended", false, null, "Call ended"],
    ["error", false, null, "Couldn't start the call"],
    // Muted shows only while the call would be hearing the user.
    ["listening", true, null, "Muted"],
    ["user-speaking", true, null, "Muted"],
    ["thinking", true, null, "Thinking…"],
    ["assistant-speaking", true, null, "Speaking"],
    // A running tool says what it does, even while muted.
    ["thinking", false, "Searching the web…", "Searching the web…"],
    ["listening", true, "Checking your calendar…", "Checking your calendar…"],
    ["thinking", false, "", "Thinking…"],
  ])("%s, muted %s, activity %j → %s", (state, muted, activity, text) => {
    expect(callStatusText(state, muted, activity)).toBe(text);
  });
});

describe("useCallClock", () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  it("shows nothing before the microphone first runs, then counts whole seconds", () => {
    vi.useFakeTimers();
    const { result, rerender } = renderHook(({ startedAt }: { startedAt: number | null }) => useCallClock(startedAt), {
      initialProps: { startedAt: null as number | null },
    });
    expect(result.current).toBeNull();
    act(() => vi.advanceTimersByTime(5_000));
    expect(result.current).toBeNull();

    rerender({ startedAt: Date.now() });
    expect(result.current).toBe("0:00");
    act(() => vi.advanceTimersByTime(59_000));
    expect(result.current).toBe("0:59");
    act(() => vi.advanceTimersByTime(1_000));
    expect(result.current).toBe("1:00");
    act(() => vi.advanceTimersByTime(11 * 60_000));
    expect(result.current).toBe("12:00");
  });
});

describe("captionTail", () => {
  it("keeps a caption up to the limit whole", () => {
    const text = "a".repeat(240);
    expect(captionTail(text)).toBe(text);
  });

  it("keeps the last 240 characters of a longer caption after an ellipsis", () => {
    const text = `${"x".repeat(10)}${"b".repeat(240)}`;
    expect(captionTail(text)).toBe(`…${"b".repeat(240)}`);
  });

  it("never starts with half of a character outside the basic plane", () => {
    // The cut falls between the two halves of the first emoji's pair: the lone half is dropped.
    const text = `ab${"😀".repeat(120)}c`;
    const shown = captionTail(text, 240);
    expect(shown.startsWith("…😀")).toBe(true);
    expect(/[\udc00-\udfff]/.test(shown.charAt(1))).toBe(false);
    expect(shown.length).toBe(1 + 239);
  });
});
