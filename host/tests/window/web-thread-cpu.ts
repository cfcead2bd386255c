// How much of a stretch the page's thread spent working. The busy-stretch probe measures wall time between
// two of the page's turns; on a loaded machine most of such a stretch can be the thread waiting for a core
// (and, in WebKit, for the host's process to pass the probe's message on), which is the machine's doing, not
// ours. The kernel counts the time each thread spent on a core (/proc/<pid>/task/<tid>/schedstat): sampled
// from outside while the window runs, it tells how much of a stretch the web process's main thread ran.

import { readFileSync, readdirSync } from "node:fs";
import type { BusyStretch } from "./busy-stretch";

interface Sample {
  /** Wall clock, milliseconds since the epoch (as the page's performance.timeOrigin + now()). */
  at: number;
  /** The thread's time on a core so far, in milliseconds. */
  cpu: number;
}

const readText = (path: string) => {
  try {
    return readFileSync(path, "utf8");
  } catch {
    return null;
  }
};

/** The web process started (directly or not) by `pid`: the first descendant whose name is WebKit's. */
function webProcessOf(pid: number): number | null {
  const pending = [pid];
  for (let next = pending.shift(); next !== undefined; next = pending.shift()) {
    let tasks: string[] = [];
    try {
      tasks = readdirSync(`/proc/${next}/task`);
    } catch {
      continue;
    }
    for (const task of tasks) {
      for (const child of (readText(`/proc/${next}/task/${task}/children`) ?? "").split(" ").filter(Boolean).map(Number)) {
        if ((readText(`/proc/${child}/comm`) ?? "").trim().startsWith("WebKitWebProc")) return child;
        pending.push(child);
      }
    }
  }
  return null;
}

/**
 * How long the page's thread may run without a turn for anything else before the page counts as frozen: the
 * patience the host once had before it reloaded the page.
 */
export const FROZEN_PAGE_MS = 3_000;

export interface WebThreadCpu {
  /** Milliseconds the web process's main thread ran between two wall-clock times, or null without samples around them. */
  between(from: number, to: number): number | null;
  stop(): void;
}

/** Samples the main thread of the web process under `pid` every `everyMs` until stopped. */
export function sampleWebThreadCpu(pid: number, everyMs = 10): WebThreadCpu {
  const samples: Sample[] = [];
  let web: number | null = null;
  const take = () => {
    web ??= webProcessOf(pid);
    if (web === null) return;
    const stat = readText(`/proc/${web}/task/${web}/schedstat`);
    if (stat) samples.push({ at: Date.now(), cpu: Number(stat.split(" ")[0]) / 1e6 });
  };
  take();
  const timer = setInterval(take, everyMs);
  // The counter at `at`, read between the samples around it; a moment outside the samples has none.
  const cpuAt = (at: number) => {
    const after = samples.findIndex((sample) => sample.at >= at);
    if (after <= 0) return after === 0 && samples[0].at === at ? samples[0].cpu : null;
    const [a, b] = [samples[after - 1], samples[after]];
    return a.cpu + ((b.cpu - a.cpu) * (at - a.at)) / Math.max(1, b.at - a.at);
  };
  return {
    between(from, to) {
      const [start, end] = [cpuAt(from), cpuAt(to)];
      return start === null || end === null ? null : Math.round(end - start);
    },
    stop: () => clearInterval(timer),
  };
}

/**
 * The stretches of the page's own work: those in which its thread ran for more than `limitMs`, each with the
 * time it ran. A stretch the samples do not cover counts by its wall time.
 */
export function ourStretches(stretches: BusyStretch[], cpu: WebThreadCpu, limitMs = 200): (BusyStretch & { ranMs: number })[] {
  return stretches
    .map((stretch) => ({ ...stretch, ranMs: cpu.between(stretch.at, stretch.at + stretch.ms) ?? stretch.ms }))
    .filter((stretch) => stretch.ranMs > limitMs);
}
