// The memory of a process with everything it started (a web view's web and network processes), as the
// benches that put a window beside its peer read it.
import { readdirSync, readFileSync } from "node:fs";

/** The process and its descendants, found through each process's parent in /proc. */
export function descendants(pid) {
  const children = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      children.set(ppid, [...(children.get(ppid) ?? []), Number(entry)]);
    } catch {}
  }
  const all = [pid];
  for (let i = 0; i < all.length; i++) all.push(...(children.get(all[i]) ?? []));
  return all;
}

/** Proportional set size of the process and everything it started, in MiB. */
export function treePssMiB(pid) {
  let kib = 0;
  for (const member of descendants(pid)) {
    try {
      const match = readFileSync(`/proc/${member}/smaps_rollup`, "utf8").match(/^Pss:\s+(\d+) kB/m);
      if (match) kib += Number(match[1]);
    } catch {}
  }
  return kib / 1024;
}
