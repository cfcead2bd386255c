// Long reading work yields to the thread it runs on at short intervals: on the page's own thread (when no
// worker could start) input and painting come between the slices; in a worker the pacer never pauses.

export interface Pacer {
  /**
   * Cheap enough to ask on every step of a loop; true when the current slice is spent. A large step (a whole
   * part) asks with `now`, so the clock is read at once.
   */
  due(now?: boolean): boolean;
  /** Lets the thread do other work, then starts a new slice. */
  pause(): Promise<void>;
}

export const NEVER_PAUSE: Pacer = { due: () => false, pause: async () => {} };

/** A macrotask without the clamping nested timers get, so pausing costs nothing once the thread is free. */
function nextTask(): Promise<void> {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}

export function slicePacer(sliceMs = 8): Pacer {
  let started = performance.now();
  let steps = 0;
  return {
    due(now = false) {
      // The clock is read every 256 steps only: loops that take a step per row must stay cheap.
      if (!now && (++steps & 255) !== 0) return false;
      return performance.now() - started >= sliceMs;
    },
    async pause() {
      await nextTask();
      started = performance.now();
    },
  };
}
