// The waveform's arithmetic, apart from any canvas: which values the bars take from a level or a
// spectrum, the synthetic wave while audio is being processed, the shrink to nothing, and where and how
// strongly each bar is drawn.

export type WaveformMode = "static" | "scrolling";

const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value));

export const barCount = (width: number, barWidth: number, barGap: number): number =>
  Math.max(0, Math.floor(width / (barWidth + barGap)));

/** How far a bar sits from the middle: 0 at the middle, 1 at either end. */
function distanceFromMiddle(index: number, count: number): number {
  if (count <= 1) return 0;
  const middle = (count - 1) / 2;
  return Math.abs(index - middle) / middle;
}

/** One level as a bar value: scaled by the sensitivity and kept between 0.05 and 1. */
export const levelValue = (level: number, sensitivity: number): number => clamp(level * sensitivity, 0.05, 1);

/** The static row for a level: tallest in the middle, a quarter of that at the ends. */
export function staticBarsFromLevel(level: number, sensitivity: number, count: number): number[] {
  const value = levelValue(level, sensitivity);
  return Array.from({ length: count }, (_, i) => value * (1 - 0.75 * distanceFromMiddle(i, count)));
}

/** The scrolling history with the newest value added at its end, at most `size` long. */
export function pushHistory(history: readonly number[], value: number, size: number): number[] {
  const next = [...history, value];
  return next.length > size ? next.slice(next.length - size) : next;
}

/** The speech band of a spectrum: the bins from 5 % to 40 % of it. */
export function speechBand(bins: ArrayLike<number>): number[] {
  const from = Math.floor(bins.length * 0.05);
  const to = Math.floor(bins.length * 0.4);
  return Array.from({ length: Math.max(0, to - from) }, (_, i) => bins[from + i]);
}

const binValue = (bin: number, sensitivity: number) => Math.max(0.05, Math.min(1, (bin / 255) * sensitivity));

/** The static row for a spectrum: the band mirrored into two halves around the middle. */
export function staticBarsFromSpectrum(bins: ArrayLike<number>, sensitivity: number, count: number): number[] {
  const band = speechBand(bins);
  const half = Math.ceil(count / 2);
  const sideValue = (k: number) => (band.length === 0 ? 0.05 : binValue(band[Math.min(band.length - 1, Math.floor((k / half) * band.length))], sensitivity));
  // k counts outwards from the middle on both sides.
  return Array.from({ length: count }, (_, i) => {
    const k = i < half ? half - 1 - i : i - (count - half);
    return sideValue(k);
  });
}

/** The band's average as one scrolling value. */
export function spectrumValue(bins: ArrayLike<number>, sensitivity: number): number {
  const band = speechBand(bins);
  if (band.length === 0) return 0.05;
  return binValue(band.reduce((sum, bin) => sum + bin, 0) / band.length, sensitivity);
}

export const PROCESSING_STEP = 0.03;
export const PROCESSING_BLEND_FRAMES = 50;

/** The wave shown while audio is processed and none comes in; t grows by 0.03 a frame. */
export function processingBars(count: number, t: number): number[] {
  return Array.from({ length: count }, (_, i) => {
    const x = count <= 1 ? 0 : (i / (count - 1)) * 2 - 1;
    const wave = (0.2 + 0.25 * Math.sin(1.5 * t + 3 * x) + 0.2 * Math.sin(0.8 * t - 2 * x) + 0.15 * Math.cos(2 * t + x)) * (1 - 0.4 * Math.abs(x));
    return clamp(wave, 0.05, 1);
  });
}

/** The wave blended in from the last real bars: `frame` of the 50 blend frames have passed. */
export function blendBars(from: readonly number[], to: readonly number[], frame: number): number[] {
  const k = clamp(frame / PROCESSING_BLEND_FRAMES, 0, 1);
  return to.map((value, i) => (from[i] ?? 0) * (1 - k) + value * k);
}

export const SHRINK_STEP = 0.03;

/** One frame of the shrink to nothing; null once every bar is gone. */
export function shrinkBars(bars: readonly number[]): number[] | null {
  const next = bars.map((value) => Math.max(0, value - SHRINK_STEP));
  return next.every((value) => value === 0) ? null : next;
}

export interface BarShape {
  x: number;
  y: number;
  height: number;
  opacity: number;
}

/** Where a bar of the given value stands in a box `height` high, and how opaque it is. */
export function barShape(index: number, value: number, options: { barWidth: number; barGap: number; barHeight: number; height: number }): BarShape {
  const tall = Math.max(options.barHeight, value * options.height * 0.8);
  return { x: index * (options.barWidth + options.barGap), y: (options.height - tall) / 2, height: tall, opacity: 0.4 + 0.6 * value };
}

/** The values to draw, one per slot: static rows as they are, a scrolling history ending at the right edge. */
export function visibleBars(values: readonly number[], count: number, mode: WaveformMode): (number | null)[] {
  if (mode === "static") return Array.from({ length: count }, (_, i) => values[i] ?? null);
  const offset = values.length - count;
  return Array.from({ length: count }, (_, i) => values[offset + i] ?? null);
}

/** How much of a bar at `position` (0 at the left edge, 1 at the right) survives the faded edges. */
export function edgeFade(position: number, fadeWidth: number, width: number): number {
  const span = Math.min(0.3, fadeWidth / width);
  if (span <= 0) return 1;
  if (position < span) return clamp(position / span, 0, 1);
  if (position > 1 - span) return clamp((1 - position) / span, 0, 1);
  return 1;
}

export function waveformLabel(active: boolean, processing: boolean): string {
  if (active) return "Live audio waveform";
  if (processing) return "Processing audio";
  return "Audio waveform idle";
}
