// The machine's load beside a figure: a bench run on a busy machine measures the machine as much as the
// program, so every printed figure carries the load it was measured under.
import { cpus, loadavg } from "node:os";

/** "load 1/5/15 min 3.1 2.8 2.5 on 8 cores" at the moment it is called. */
export function loadAverage() {
  return `load 1/5/15 min ${loadavg().map((value) => value.toFixed(1)).join(" ")} on a machine of ${cpus().length} cores`;
}

/** The 1-minute load now, kept beside one sample of a figure. */
export const loadNow = () => loadavg()[0];

/** "load 1 min 3.1-4.2 over its runs on a machine of 8 cores": the load the samples of one figure were taken under. */
export function loadOver(samples) {
  if (samples.length === 0) return loadAverage();
  const low = Math.min(...samples).toFixed(1);
  const high = Math.max(...samples).toFixed(1);
  return `load 1 min ${low === high ? low : `${low}-${high}`} over its runs on a machine of ${cpus().length} cores`;
}
