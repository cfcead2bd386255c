// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from "vitest";
import { act, cleanup, renderHook } from "@testing-library/react";
import { getSpeechRecognition, isDictationAvailable, useDictation, type DictationEnvironment } from "./dictation";
import type { SpeechAction, SpeechEvent } from "./speech";

afterEach(cleanup);

function fakeEnvironment() {
  const controls: SpeechAction[] = [];
  let onEvent: (event: SpeechEvent) => void = () => {};
  const env: DictationEnvironment = {
    desktop: () => true,
    speech: {
      start: async (_session, _voice, handler) => {
        onEvent = handler;
      },
      control: async (_session, action) => {
        controls.push(action);
      },
    },
    recognition: () => undefined,
    language: () => "en-GB",
    newSessionId: () => "s",
  };
  return { env, controls, send: (kind: string, text = "", level = 0) => onEvent({ kind, text, level }) };
}

describe("useDictation", () => {
  it("tracks state and level and calls the newest text sink", () => {
    const fake = fakeEnvironment();
    const seen: string[] = [];
    const { result, rerender } = renderHook(({ tag }) => useDictation((t) => seen.push(`${tag}:${t}`), () => {}, fake.env), {
      initialProps: { tag: "first" },
    });
    expect(result.current.active).toBe(false);
    act(() => result.current.start("Draft"));
    expect(result.current.state).toBe("starting");
    expect(result.current.active).toBe(true);
    act(() => fake.send("listening"));
    act(() => fake.send("level", "", 0.5));
    expect(result.current.state).toBe("listening");
    expect(result.current.level).toBe(0.5);
    rerender({ tag: "second" });
    act(() => fake.send("partial", "words"));
    expect(seen.at(-1)).toBe("second:Draft words");
    act(() => result.current.stop());
    expect(result.current.state).toBe("idle");
    expect(result.current.level).toBe(0);
    expect(fake.controls).toEqual(["stop"]);
  });

  it("unmounting stops the session without handing back text", () => {
    const fake = fakeEnvironment();
    const seen: string[] = [];
    const { result, unmount } = renderHook(() => useDictation((t) => seen.push(t), () => {}, fake.env));
    act(() => result.current.start("Draft"));
    unmount();
    expect(fake.controls).toEqual(["stop"]);
    expect(seen).toEqual([]);
  });
});

describe("isDictationAvailable", () => {
  it("follows the shell and the browser's recognition constructor, standard or prefixed", () => {
    const holder = window as unknown as Record<string, unknown>;
    expect(getSpeechRecognition()).toBeUndefined();
    expect(isDictationAvailable()).toBe(false);
    class Prefixed {}
    holder.webkitSpeechRecognition = Prefixed;
    try {
      expect(getSpeechRecognition()).toBe(Prefixed);
      expect(isDictationAvailable()).toBe(true);
    } finally {
      delete holder.webkitSpeechRecognition;
    }
    holder.__MORVO_INTERNALS__ = {};
    try {
      expect(isDictationAvailable()).toBe(true);
    } finally {
      delete holder.__MORVO_INTERNALS__;
    }
  });
});
