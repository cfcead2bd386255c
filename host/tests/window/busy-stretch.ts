// The busy-stretch probe of window journeys: WebKit has no long-task observer, so a loop of turns the page
// gives itself measures how long the page's thread was held between two of them. The loop is a zero timer, not
// a message channel: WebKit carries a message port's messages through the host's process, so on a busy machine
// a channel's round trip waits for that process too, and several short tasks of the page's would read as one
// long stretch. Each stretch over the limit is kept with the name of the journey's step at that moment
// (`during`), so a failure says what the page was doing; web-thread-cpu.ts then tells how much of it the
// thread actually ran. Only this function's source text reaches the page (runInPage hands it to journeys as
// `kit.busyStretches`), so it must not use anything from its module's scope.

export interface BusyStretch {
  ms: number;
  during: string;
  /** When it began, in wall-clock milliseconds since the epoch (to be matched with what the kernel counted). */
  at: number;
}

export interface BusyStretchProbe {
  /** Names what the journey does from now on. */
  step(name: string): void;
  /** Ends the loop; answers every stretch over the limit, longest first. */
  stop(): BusyStretch[];
}

/** Starts measuring at once; stretches of `limitMs` or less are not kept. */
export function busyStretches(limitMs = 200): BusyStretchProbe {
  const found: BusyStretch[] = [];
  let during = "start";
  let running = true;
  let last = performance.now();
  const keep = (now: number) => {
    if (now - last > limitMs) found.push({ ms: Math.round(now - last), during, at: Math.round(performance.timeOrigin + last) });
  };
  const turn = () => {
    const now = performance.now();
    keep(now);
    last = now;
    if (running) setTimeout(turn, 0);
  };
  setTimeout(turn, 0);
  return {
    step(name: string) {
      // A step starts on the page's turn: what held the thread before it belongs to the step before.
      const now = performance.now();
      keep(now);
      last = now;
      during = name;
    },
    stop() {
      running = false;
      keep(performance.now());
      return found.sort((a, b) => b.ms - a.ms);
    },
  };
}
