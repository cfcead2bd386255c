// The waveform's bar arithmetic: counts, heights, opacity, faded edges, static and scrolling rows, the
// processing wave and its blend, the shrink, and the accessible labels.
import { describe, expect, it } from "vitest";
import {
  barCount,
  barShape,
  blendBars,
  edgeFade,
  processingBars,
  pushHistory,
  shrinkBars,
  spectrumValue,
  staticBarsFromLevel,
  staticBarsFromSpectrum,
  visibleBars,
  waveformLabel,
} from "./waveform-bars";

describe("bar count and shape", () => {
  it.each([
    [200, 3, 2, 40],
    [199, 3, 2, 39],
    [4, 3, 1, 1],
    [3, 3, 1, 0],
  ])("a %d px row of %d px bars with %d px gaps holds %d bars", (width, barWidth, barGap, count) => {
    expect(barCount(width, barWidth, barGap)).toBe(count);
  });

  it.each([
    // value, drawn height in a 40 px box with a 4 px least height, opacity
    [1, 32, 1],
    [0.5, 16, 0.7],
    [0.05, 4, 0.43],
    [0, 4, 0.4],
  ])("a bar of value %d is %d px tall and %d opaque, centred", (value, tall, opacity) => {
    const shape = barShape(2, value, { barWidth: 3, barGap: 2, barHeight: 4, height: 40 });
    expect(shape.height).toBeCloseTo(tall);
    expect(shape.y).toBeCloseTo((40 - tall) / 2);
    expect(shape.x).toBe(10);
    expect(shape.opacity).toBeCloseTo(opacity);
  });
});

describe("values from a level", () => {
  it("a static row is tallest in the middle and a quarter of that at the ends", () => {
    const bars = staticBarsFromLevel(0.8, 1, 5);
    expect(bars[2]).toBeCloseTo(0.8);
    expect(bars[0]).toBeCloseTo(0.2);
    expect(bars[4]).toBeCloseTo(0.2);
    expect(bars[1]).toBeCloseTo(bars[3]);
  });

  it.each([
    [0, 1, 0.05],
    [0.4, 2, 0.8],
    [0.9, 2, 1],
  ])("level %d at sensitivity %d gives the middle bar %d", (level, sensitivity, middle) => {
    expect(staticBarsFromLevel(level, sensitivity, 3)[1]).toBeCloseTo(middle);
  });

  it("a scrolling history keeps the newest values up to its size and draws them ending at the right edge", () => {
    let history: number[] = [];
    for (const value of [0.1, 0.2, 0.3, 0.4]) history = pushHistory(history, value, 3);
    expect(history).toEqual([0.2, 0.3, 0.4]);
    expect(visibleBars(history, 5, "scrolling")).toEqual([null, null, 0.2, 0.3, 0.4]);
    expect(visibleBars(history, 2, "scrolling")).toEqual([0.3, 0.4]);
    expect(visibleBars([0.5, 0.6], 3, "static")).toEqual([0.5, 0.6, null]);
  });
});

describe("values from a spectrum", () => {
  // 100 bins: the band is bins 5 to 39.
  const bins = Array.from({ length: 100 }, (_, i) => (i < 5 || i >= 40 ? 255 : 102));

  it("uses only the bins from 5 % to 40 % of the spectrum, mirrored around the middle", () => {
    const bars = staticBarsFromSpectrum(bins, 1, 6);
    expect(bars.every((value) => Math.abs(value - 0.4) < 1e-9)).toBe(true);
    const rising = Array.from({ length: 100 }, (_, i) => (i >= 5 && i < 40 ? (i - 5) * 7 : 0));
    const mirrored = staticBarsFromSpectrum(rising, 1, 6);
    expect(mirrored).toEqual([...mirrored].reverse());
    expect(mirrored[2]).toBeLessThan(mirrored[0]);
  });

  it("keeps each bar between 0.05 and 1 and averages the band when scrolling", () => {
    const silent = new Array(100).fill(0);
    expect(staticBarsFromSpectrum(silent, 1, 4)).toEqual([0.05, 0.05, 0.05, 0.05]);
    expect(staticBarsFromSpectrum(bins, 5, 4)).toEqual([1, 1, 1, 1]);
    expect(spectrumValue(bins, 1)).toBeCloseTo(0.4);
  });
});

describe("processing, shrinking and fading", () => {
  it("the processing wave stays between 0.05 and 1 and moves with time", () => {
    const first = processingBars(20, 0);
    const later = processingBars(20, 0.03 * 10);
    expect(first.every((value) => value >= 0.05 && value <= 1)).toBe(true);
    expect(later).not.toEqual(first);
  });

  it("blends in from the last real bars over 50 frames", () => {
    const from = [1, 1];
    const to = [0.2, 0.2];
    expect(blendBars(from, to, 0)).toEqual([1, 1]);
    expect(blendBars(from, to, 25)[0]).toBeCloseTo(0.6);
    expect(blendBars(from, to, 50)).toEqual(to);
    expect(blendBars(from, to, 80)).toEqual(to);
  });

  it("shrinks full bars to nothing in about 33 frames, then clears them", () => {
    let bars: number[] | null = [1, 0.5];
    let frames = 0;
    while (bars) {
      bars = shrinkBars(bars);
      frames += 1;
    }
    expect(frames).toBeGreaterThanOrEqual(33);
    expect(frames).toBeLessThanOrEqual(35);
  });

  it.each([
    // position, fade width, row width, kept
    [0, 24, 200, 0],
    [0.06, 24, 200, 0.5],
    [0.5, 24, 200, 1],
    [1, 24, 200, 0],
    // A wide fade is capped at 30 % of the row.
    [0.15, 100, 200, 0.5],
  ])("at %d of the row with a %d px fade over %d px a bar keeps %d", (position, fadeWidth, width, kept) => {
    expect(edgeFade(position, fadeWidth, width)).toBeCloseTo(kept);
  });

  it.each([
    [true, false, "Live audio waveform"],
    [true, true, "Live audio waveform"],
    [false, true, "Processing audio"],
    [false, false, "Audio waveform idle"],
  ])("active %s, processing %s is labelled %s", (active, processing, label) => {
    expect(waveformLabel(active, processing)).toBe(label);
  });
});
