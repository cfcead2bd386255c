// @vitest-environment happy-dom
// The aura's motion at rest in each state, the voice's push on its size only in the reacting states, the
// theme followed live, and a page without WebGL that draws nothing.
import { act, cleanup, render, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { AuraRenderer, AuraUniforms } from "./aura-shader";
import type { AuraState } from "./call-format";
import { auraTarget, useAuraMotion, volumeScale, type AuraMotion } from "./use-aura-motion";
import { VoiceAura } from "./voice-aura";

// happy-dom's Web Animations reject the finished promise of a cancelled animation, which the animation
// library leaves unobserved (browsers mark it handled); without them the library animates in script.
for (const proto of [Element.prototype, HTMLElement.prototype]) delete (proto as { animate?: unknown }).animate;

beforeEach(() => {
  vi.useFakeTimers();
  document.documentElement.className = "";
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

// The animation library moves its values once per animation frame and settles some of its work between
// renders: time passes frame by frame, in several rounds.
async function pass(ms: number) {
  for (let round = 0; round < ms; round += 160) {
    await act(async () => {
      for (let t = 0; t < 160; t += 16) {
        vi.advanceTimersByTime(16);
        await Promise.resolve();
      }
    });
  }
}
const settle = () => pass(3_000);
const values = (motion: AuraMotion) => ({
  speed: motion.speed.get(),
  scale: motion.scale.get(),
  amplitude: motion.amplitude.get(),
  frequency: motion.frequency.get(),
  brightness: motion.brightness.get(),
});

describe("useAuraMotion", () => {
  it.each<[AuraState, { speed: number; scale: number; amplitude: number; frequency: number }, [number, number]]>([
    ["idle", { speed: 10, scale: 0.2, amplitude: 1.2, frequency: 0.4 }, [1, 1]],
    ["failed", { speed: 10, scale: 0.2, amplitude: 1.2, frequency: 0.4 }, [1, 1]],
    ["disconnected", { speed: 10, scale: 0.2, amplitude: 1.2, frequency: 0.4 }, [1, 1]],
    ["listening", { speed: 20, scale: 0.3, amplitude: 1, frequency: 0.7 }, [1.5, 2]],
    ["pre-connect-buffering", { speed: 20, scale: 0.3, amplitude: 1, frequency: 0.7 }, [1.5, 2]],
    ["thinking", { speed: 30, scale: 0.3, amplitude: 0.5, frequency: 1 }, [0.5, 2.5]],
    ["connecting", { speed: 30, scale: 0.3, amplitude: 0.5, frequency: 1 }, [0.5, 2.5]],
    ["initializing", { speed: 30, scale: 0.3, amplitude: 0.5, frequency: 1 }, [0.5, 2.5]],
    ["speaking", { speed: 70, scale: 0.3, amplitude: 0.75, frequency: 1.25 }, [1.5, 1.5]],
  ])("%s comes to rest at its values", async (state, expected, [low, high]) => {
    const { result } = renderHook(() => useAuraMotion(state, 0));
    await settle();
    const now = values(result.current);
    expect(now.speed).toBe(expected.speed);
    expect(now.scale).toBeCloseTo(expected.scale, 2);
    expect(now.amplitude).toBeCloseTo(expected.amplitude, 2);
    expect(now.frequency).toBeCloseTo(expected.frequency, 2);
    expect(now.brightness).toBeGreaterThanOrEqual(low - 1e-6);
    expect(now.brightness).toBeLessThanOrEqual(high + 1e-6);
  });

  it("a pulsing brightness keeps swinging between its two ends", async () => {
    const { result } = renderHook(() => useAuraMotion("thinking", 0));
    await settle();
    const seen = new Set<number>();
    for (let i = 0; i < 20; i += 1) {
      await pass(70);
      seen.add(Math.round(result.current.brightness.get() * 10));
    }
    expect(seen.size).toBeGreaterThan(3);
  });

  it("the speed changes at once, without easing", () => {
    const { result, rerender } = renderHook(({ state }: { state: AuraState }) => useAuraMotion(state, 0), { initialProps: { state: "listening" as AuraState } });
    rerender({ state: "speaking" });
    expect(result.current.speed.get()).toBe(70);
  });

  it("the voice pushes the size only in the reacting states, once the size has settled", async () => {
    const { result, rerender } = renderHook(({ state, volume }: { state: AuraState; volume: number }) => useAuraMotion(state, volume, ["speaking"]), {
      initialProps: { state: "speaking" as AuraState, volume: 0 },
    });
    await settle();
    rerender({ state: "speaking", volume: 1 });
    expect(result.current.scale.get()).toBeCloseTo(0.4);

    rerender({ state: "listening", volume: 0 });
    await settle();
    rerender({ state: "listening", volume: 0.9 });
    expect(result.current.scale.get()).toBeCloseTo(0.3, 2);
  });

  it.each<[AuraState, number, boolean, number | null]>([
    ["speaking", 0.5, false, 0.3],
    ["speaking", 1, false, 0.4],
    ["speaking", 0, false, null],
    ["speaking", 0.5, true, null],
    ["listening", 0.5, false, null],
  ])("volumeScale in %s at volume %d (moving %s) is %j", (state, volume, moving, scale) => {
    const next = volumeScale(state, volume, ["speaking"], moving);
    if (scale === null) expect(next).toBeNull();
    else expect(next).toBeCloseTo(scale);
  });

  it("the table's scale springs only into listening", () => {
    expect(auraTarget("listening").springScale).toBe(true);
    expect(auraTarget("speaking").springScale).toBe(false);
  });
});

describe("VoiceAura", () => {
  function recorder() {
    const drawn: AuraUniforms[] = [];
    const renderer: AuraRenderer = { draw: (uniforms) => drawn.push(uniforms), finish: () => {}, resize: () => {}, dispose: () => {} };
    return { drawn, make: () => renderer };
  }

  it("follows the dark class of the root element as it changes", async () => {
    const { drawn, make } = recorder();
    render(<VoiceAura state="listening" color="not a colour" makeRenderer={make} />);
    act(() => vi.advanceTimersByTime(100));
    expect(drawn.at(-1)?.uMode).toBe(1);
    expect(drawn.at(-1)?.uColor).toEqual([0x1f / 255, 0xd5 / 255, 0xf9 / 255]);
    await act(async () => {
      document.documentElement.classList.add("dark");
      await Promise.resolve();
    });
    act(() => vi.advanceTimersByTime(100));
    expect(drawn.at(-1)?.uMode).toBe(0);
  });

  it("a given theme mode wins over the page's", () => {
    const { drawn, make } = recorder();
    document.documentElement.classList.add("dark");
    render(<VoiceAura themeMode="light" makeRenderer={make} />);
    act(() => vi.advanceTimersByTime(100));
    expect(drawn.at(-1)?.uMode).toBe(1);
  });

  // Frames cost the page's thread in proportion to their pixels, as GL in software does; the clock moves
  // only while a frame is waited on.
  it.each([
    ["a graphics processor", 0.5, 448],
    // A third of the side: a ninth of the pixels, 4 ms.
    ["software drawing", 36, 149],
    ["very slow software drawing", 400, 112],
  ])("with %s (%d ms a frame at full size) it draws %d pixels across, then stops waiting on frames", async (_, fullCost, across) => {
    let clock = 0;
    let width = 0;
    let finished = 0;
    const sizes: number[] = [];
    vi.spyOn(performance, "now").mockImplementation(() => clock);
    vi.spyOn(HTMLCanvasElement.prototype, "getBoundingClientRect").mockReturnValue({ width: 448, height: 448 } as DOMRect);
    const renderer: AuraRenderer = {
      draw: () => {},
      finish: () => {
        finished += 1;
        clock += (fullCost * width * width) / (448 * 448);
      },
      resize: (w) => {
        width = w;
        sizes.push(w);
      },
      dispose: () => {},
    };
    render(<VoiceAura size="xl" state="listening" makeRenderer={() => renderer} />);
    act(() => vi.advanceTimersByTime(1_000));
    expect(sizes[0]).toBe(448);
    expect(sizes.at(-1)).toBe(across);
    expect(sizes.every((size, i) => i === 0 || size < sizes[i - 1])).toBe(true);
    const waited = finished;
    act(() => vi.advanceTimersByTime(1_000));
    expect(finished).toBe(waited);
    expect(sizes.at(-1)).toBe(across);
  });

  it("without a renderer it draws nothing and still shows its box", () => {
    const { container } = render(<VoiceAura size="md" state="speaking" makeRenderer={() => null} />);
    act(() => vi.advanceTimersByTime(100));
    const box = container.querySelector<HTMLElement>('[data-slot="voice-aura"]');
    expect(box?.style.height).toBe("112px");
    expect(box?.dataset.auraState).toBe("speaking");
  });
});
