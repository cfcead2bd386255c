// How often a streaming reply's text reaches the screen. Each showing costs the page's thread a render, style,
// layout and paint of the growing message; where the web view paints without a GPU that is tens of
// milliseconds a frame, and while a local model writes those milliseconds are taken from the model on the same
// cores. So the text shows in the next frame only once the page has rested for a few times as long as the last
// showing took: a machine that draws a frame in a few milliseconds shows every frame, a slow one gathers more
// pieces into each frame and leaves the rest of the time to the model.

/** The page rests this many times as long as a showing took before the next one. */
export const REST_PER_SHOWING = 3;
/** The longest the text waits, however slow the last showing was, so a reply never seems to stall. */
export const LONGEST_REST_MS = 250;

export interface PaceClock {
  /** Runs `run` when the screen next draws (or soon, where the page gets no frames). */
  frame(run: () => void): void;
  /** Runs `run` in a task of its own after `ms`; with 0, after the work of the current frame. */
  later(run: () => void, ms: number): void;
  now(): number;
}

/**
 * A scheduler of showings for one reply: `schedule(show)` runs `show` in a frame once the rest after the
 * last showing has passed. The caller asks again only after `show` has run, so one is waiting at a time.
 */
export function pacedShowings(clock: PaceClock): (show: () => void) => void {
  let restUntil = 0;
  return (show) => {
    const inFrame = () => {
      const began = clock.now();
      if (began < restUntil) {
        clock.later(() => clock.frame(inFrame), restUntil - began);
        return;
      }
      show();
      // The task after this frame's work: what the showing took, the page's render and layout included.
      clock.later(() => {
        const ended = clock.now();
        restUntil = ended + Math.min(LONGEST_REST_MS, (ended - began) * REST_PER_SHOWING);
      }, 0);
    };
    clock.frame(inFrame);
  };
}
