// How the glow's blobs breathe, drift and bob, as a pose at a moment of the glow's own clock (which stops
// while the page is hidden). The glow draws a pose with each colour step, so one step is one repaint of the
// bands: the blobs never ask for frames of their own.

import { easeInOut, interpolate } from "motion";
import { blobPeriods, type BlobShape } from "./glow-colour";

/** Opacity, scale, and the shift across and along the band in per cent of the blob's own box. */
export interface BlobPose {
  opacity: number;
  scale: number;
  x: number;
  y: number;
}

/** Where a blob starts, from the three random numbers it draws when it is first shown. */
export function blobStart(shape: BlobShape, direction: 1 | -1, [r1, r2, r3]: readonly [number, number, number]): BlobPose {
  const m = shape.minOpacity;
  return { opacity: m + (1 - m) * r1, scale: 0.85 + 0.3 * r1, x: (r2 - 0.5) * 50, y: (r3 - 0.5) * 15 * direction };
}

/** A loop through `keyframes` and back to the first, spread evenly over `seconds`, eased in and out. */
function loop(keyframes: number[], seconds: number, at: number): number {
  const phase = (at % seconds) / seconds;
  return interpolate([0, 1 / 3, 2 / 3, 1], [...keyframes, keyframes[0]], { ease: easeInOut })(phase);
}

/** The pose `ms` into the blob's motion: breath (opacity and scale), drift (across) and bob (along). */
export function blobPose(start: BlobPose, shape: BlobShape, direction: 1 | -1, ms: number): BlobPose {
  const { breath, drift, bob } = blobPeriods(shape.seed);
  const at = ms / 1000;
  return {
    opacity: loop([start.opacity, shape.minOpacity, 1], 2 * breath, at),
    scale: loop([start.scale, 0.85, 1.15], 2 * breath, at),
    x: loop([start.x, -25, 25], 2 * drift, at),
    y: loop([start.y, -7.5 * direction, 7.5 * direction], 2 * bob, at),
  };
}
