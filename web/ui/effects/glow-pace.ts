// How often the edge glow redraws its colour. Where the web view paints in software (no GPU), one colour step
// repaints both bands and every shadowed card and panel they pass under: about 60 ms of the page's only
// thread, every 200 ms, so keys typed on the home view waited behind it. There the glow redraws once a second,
// catching up on the steps it skipped, and holds still while the user is typing or clicking; the colour keeps
// the same time through its cycle.

import { GLOW_STEP_MS } from "./glow-colour";

/** A redraw whose frame takes longer than this marks the painting as slow. */
export const SLOW_FRAME_MS = 16;
/** Where painting is slow: the least time between two redraws, */
export const SLOW_REDRAW_MS = 1_000;
/** how long after a key or pointer press a redraw waits, */
export const INPUT_QUIET_MS = 1_000;
/** and the most a redraw waits for the user to pause. */
export const LONGEST_HOLD_MS = 5_000;
/** Redraws timed before painting counts as fast. */
const FRAMES_TIMED = 5;

/**
 * The time from now to the end of the next frame: the frame the change just made is painted in, then a task
 * after it. What the glow pays for one redraw.
 */
export function timeNextFrame(report: (ms: number) => void): void {
  if (typeof requestAnimationFrame !== "function") return;
  const start = performance.now();
  requestAnimationFrame(() => setTimeout(() => report(performance.now() - start), 0));
}

export const glowPace = {
  /** Replaced in tests, which have no painting to time. */
  timeFrame: timeNextFrame,
  slow: false,
  timed: 0,
  lastInputAt: Number.NEGATIVE_INFINITY,
};

let listening = false;
function listenForInput(): void {
  if (listening || typeof window === "undefined") return;
  listening = true;
  const note = () => (glowPace.lastInputAt = performance.now());
  for (const type of ["keydown", "pointerdown", "wheel"]) window.addEventListener(type, note, { capture: true, passive: true });
}

/**
 * Calls `draw(steps)` with the colour steps to advance, every 200 ms while painting is fast; once a timed redraw
 * is slow, at most once a second and not while the user is typing or clicking. Returns the stop, which draws
 * what is still owed.
 */
export function paceGlowSteps(draw: (steps: number) => void): () => void {
  listenForInput();
  let owed = 0;
  let held = 0;
  const timer = setInterval(() => {
    owed += 1;
    held += GLOW_STEP_MS;
    if (glowPace.slow) {
      const typing = performance.now() - glowPace.lastInputAt < INPUT_QUIET_MS;
      if (held < SLOW_REDRAW_MS || (typing && held < LONGEST_HOLD_MS)) return;
    }
    const steps = owed;
    owed = 0;
    held = 0;
    draw(steps);
    if (!glowPace.slow && glowPace.timed < FRAMES_TIMED) {
      glowPace.timed += 1;
      glowPace.timeFrame((ms) => {
        if (ms > SLOW_FRAME_MS) glowPace.slow = true;
      });
    }
  }, GLOW_STEP_MS);
  return () => {
    clearInterval(timer);
    if (owed > 0) draw(owed);
  };
}
