// The machine's load beside a figure: a bench run on a busy machine measures the machine as much as the
// program, so every printed figure carries the load it was measured under.
import { cpus, loadavg } from "node:os";

/** "load 1/5/15 min 3.1 2.8 2.5 on 8 cores" at the moment it is called. */
export function loadAverage() {
  return `load 1/5/15 min ${loadavg().map((value) => value.toFixed(1)).join(" ")} on a machine of ${cpus().length} cores`;
}
