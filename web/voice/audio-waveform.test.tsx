// @vitest-environment happy-dom
// The waveform as drawn on a recording canvas: its labels, the bars a level draws, the dotted idle line,
// and which source it listens to (a given level never opens the microphone; without one it does, and lets
// it go again).
import { act, cleanup, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AudioWaveform } from "./audio-waveform";

interface Drawn {
  bars: { x: number; y: number; width: number; height: number; alpha: number }[];
  dots: number;
}

let drawn: Drawn;
let getUserMedia: ReturnType<typeof vi.fn>;
let stopped: number;

function recordingContext(): CanvasRenderingContext2D {
  const ctx = {
    globalAlpha: 1,
    fillStyle: "",
    setTransform: () => {},
    clearRect: () => {
      drawn = { bars: [], dots: 0 };
    },
    beginPath: () => {},
    fill: () => {},
    arc: () => {
      drawn.dots += 1;
    },
    roundRect: (x: number, y: number, width: number, height: number) => {
      drawn.bars.push({ x, y, width, height, alpha: ctx.globalAlpha });
    },
  };
  return ctx as unknown as CanvasRenderingContext2D;
}

beforeEach(() => {
  vi.useFakeTimers();
  drawn = { bars: [], dots: 0 };
  stopped = 0;
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockImplementation(() => recordingContext() as never);
  vi.spyOn(HTMLCanvasElement.prototype, "getBoundingClientRect").mockReturnValue({ width: 100, height: 40 } as DOMRect);
  const stream = { getTracks: () => [{ stop: () => (stopped += 1) }] };
  getUserMedia = vi.fn(async () => stream);
  Object.defineProperty(navigator, "mediaDevices", { value: { getUserMedia }, configurable: true });
  class FakeAudioContext {
    createAnalyser = () => ({ frequencyBinCount: 8, getByteFrequencyData: (bins: Uint8Array) => bins.fill(128) });
    createMediaStreamSource = () => ({ connect: () => {} });
    close = async () => {};
  }
  vi.stubGlobal("AudioContext", FakeAudioContext);
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

const frames = (count: number) =>
  act(() => {
    for (let i = 0; i < count; i += 1) vi.advanceTimersByTime(16);
  });

describe("AudioWaveform", () => {
  it.each([
    [{ active: true }, "Live audio waveform"],
    [{ processing: true }, "Processing audio"],
    [{}, "Audio waveform idle"],
  ])("%j is labelled %s", (props, label) => {
    const { getByRole } = render(<AudioWaveform level={0} {...props} />);
    expect(getByRole("img").getAttribute("aria-label")).toBe(label);
  });

  it("idle, draws a dotted line through the middle and no bars", () => {
    render(<AudioWaveform level={0.5} height={40} />);
    frames(3);
    expect(drawn.bars).toHaveLength(0);
    expect(drawn.dots).toBeGreaterThan(0);
  });

  it("a level draws one bar per slot, tallest in the middle, faded at the edges", () => {
    render(<AudioWaveform level={1} active height={40} barWidth={3} barGap={2} barHeight={4} />);
    frames(3);
    expect(drawn.bars).toHaveLength(20);
    const heights = drawn.bars.map((bar) => bar.height);
    expect(Math.max(...heights)).toBeCloseTo(32 * (1 - 0.75 / 19), 5);
    expect(heights[0]).toBeCloseTo(8);
    expect(drawn.bars[0].alpha).toBeLessThan(drawn.bars[10].alpha);
    expect(drawn.bars.every((bar) => bar.y === (40 - bar.height) / 2)).toBe(true);
  });

  it("with a level given never opens the microphone", () => {
    render(<AudioWaveform level={0.3} active />);
    frames(3);
    expect(getUserMedia).not.toHaveBeenCalled();
  });

  it("without a level opens the chosen microphone while active and lets it go when inactive", async () => {
    const { rerender } = render(<AudioWaveform active deviceId="mic-2" />);
    await act(async () => {
      await Promise.resolve();
    });
    expect(getUserMedia).toHaveBeenCalledWith({
      audio: { echoCancellation: true, noiseSuppression: true, autoGainControl: true, deviceId: { exact: "mic-2" } },
    });
    frames(3);
    expect(drawn.bars.length).toBeGreaterThan(0);
    rerender(<AudioWaveform deviceId="mic-2" />);
    expect(stopped).toBe(1);
  });

  it("shrinks the last bars to nothing once neither active nor processing", () => {
    const { rerender } = render(<AudioWaveform level={1} active />);
    frames(3);
    expect(drawn.bars.length).toBeGreaterThan(0);
    rerender(<AudioWaveform level={1} />);
    frames(10);
    expect(drawn.bars.length).toBeGreaterThan(0);
    frames(40);
    expect(drawn.bars).toHaveLength(0);
    expect(drawn.dots).toBeGreaterThan(0);
  });
});
