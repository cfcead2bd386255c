// How often the edge glow redraws. Where the web view paints in software (no GPU) and a redraw is costly to
// paint, keys typed on the home view would wait behind it: there the glow redraws once a second, catching up
// on the steps it skipped, and holds still while the user is typing or clicking; the colour keeps the same
// time through its cycle. Whether painting is slow is decided on several redraws' painting, not on one, and
// decided again now and then, so one late frame never slows the glow for the page's life.

import { GLOW_STEP_MS } from "./glow-colour";

/** Redraws whose painting takes longer than this (the middle one of a group) mark the painting as slow. */
export const SLOW_PAINT_MS = 16;
/** Where painting is slow: the least time between two redraws, */
export const SLOW_REDRAW_MS = 1_000;
/** how long after a key or pointer press a redraw waits, */
export const INPUT_QUIET_MS = 1_000;
/** and the most a redraw waits for the user to pause. */
export const LONGEST_HOLD_MS = 5_000;
/** The redraws timed for one decision, */
export const PAINTS_TIMED = 5;
/** and how long a decision holds before the next redraws are timed again. */
export const RECHECK_MS = 30_000;

/** Runs `task` as a task of its own, after the ones already queued (no timer clamping). */
function afterQueued(task: () => void): void {
  if (typeof MessageChannel !== "function") {
    setTimeout(task, 0);
    return;
  }
  const channel = new MessageChannel();
  channel.port1.onmessage = () => {
    channel.port1.close();
    task();
  };
  channel.port2.postMessage(null);
}

/**
 * The painting of the frame that shows the redraw just asked for, without the wait for that frame: the page
 * commits the change in a task of its own, the frame's animation-frame callbacks run before its style, layout
 * and paint, and a task queued from there runs once the frame is painted.
 */
export function timePaint(report: (ms: number) => void): void {
  if (typeof requestAnimationFrame !== "function") return;
  afterQueued(() =>
    requestAnimationFrame(() => {
      const start = performance.now();
      afterQueued(() => report(performance.now() - start));
    }),
  );
}

export const glowPace = {
  /** Replaced in tests, which have no painting to time. */
  timePaint,
  slow: false,
  /** The painting times of the group being gathered. */
  readings: [] as number[],
  /** When the last decision was made; the next group starts RECHECK_MS later. */
  decidedAt: Number.NEGATIVE_INFINITY,
  /** A reading waits for its frame: one at a time, or two would time the same frame. */
  waiting: false,
  lastInputAt: Number.NEGATIVE_INFINITY,
};

function note(ms: number): void {
  glowPace.readings.push(ms);
  if (glowPace.readings.length < PAINTS_TIMED) return;
  const sorted = [...glowPace.readings].sort((a, b) => a - b);
  glowPace.slow = sorted[Math.floor(sorted.length / 2)] > SLOW_PAINT_MS;
  glowPace.readings = [];
  glowPace.decidedAt = performance.now();
}

function timeThisRedraw(): void {
  if (glowPace.waiting || performance.now() - glowPace.decidedAt < RECHECK_MS) return;
  glowPace.waiting = true;
  glowPace.timePaint((ms) => {
    glowPace.waiting = false;
    note(ms);
  });
}

let listening = false;
function listenForInput(): void {
  if (listening || typeof window === "undefined") return;
  listening = true;
  const mark = () => (glowPace.lastInputAt = performance.now());
  for (const type of ["keydown", "pointerdown", "wheel"]) window.addEventListener(type, mark, { capture: true, passive: true });
}

/**
 * Calls `draw(steps)` with the colour steps to advance, every 200 ms while painting is quick; while it is
 * slow, at most once a second and not while the user is typing or clicking. Returns the stop, which draws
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
    timeThisRedraw();
  }, GLOW_STEP_MS);
  return () => {
    clearInterval(timer);
    if (owed > 0) draw(owed);
  };
}

