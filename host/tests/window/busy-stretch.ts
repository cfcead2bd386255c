// The busy-stretch probe of window journeys: WebKit has no long-task observer, so a loop of messages the page
// posts to itself measures how long the page's thread was held between two of its turns. Each stretch over
// the limit is kept with the name of the journey's step at that moment (`during`), so a failure says what
// the page was doing. Only this function's source text reaches the page (runInPage hands it to journeys as
// `kit.busyStretches`), so it must not use anything from its module's scope.

export interface BusyStretch {
  ms: number;
  during: string;
}

export interface BusyStretchProbe {
  /** Names what the journey does from now on. */
  step(name: string): void;
  /** Ends the loop; answers every stretch over the limit, longest first. */
  stop(): BusyStretch[];
}

/** Starts measuring at once; stretches of `limitMs` or less are not kept. */
export function busyStretches(limitMs = 200): BusyStretchProbe {
  const channel = new MessageChannel();
  const found: BusyStretch[] = [];
  let during = "start";
  let running = true;
  let last = performance.now();
  channel.port1.onmessage = () => {
    const now = performance.now();
    if (now - last > limitMs) found.push({ ms: Math.round(now - last), during });
    last = now;
    if (running) channel.port2.postMessage(null);
  };
  channel.port2.postMessage(null);
  return {
    step(name: string) {
      // A step starts on the page's turn: what held the thread before it belongs to the step before.
      const now = performance.now();
      if (now - last > limitMs) found.push({ ms: Math.round(now - last), during });
      last = now;
      during = name;
    },
    stop() {
      running = false;
      channel.port1.close();
      const now = performance.now();
      if (now - last > limitMs) found.push({ ms: Math.round(now - last), during });
      return found.sort((a, b) => b.ms - a.ms);
    },
  };
}
