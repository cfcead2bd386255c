// The CPU time a window's processes have used, read from /proc: the program itself and what its web view
// started (the web process, the network process), so a bench can tell where an idle window spends its time.
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { descendants } from "./process-memory.mjs";

const TICKS_PER_SECOND = Number(execFileSync("getconf", ["CLK_TCK"], { encoding: "utf8" }).trim()) || 100;

/** User plus system time of one process, in seconds; 0 once it has gone. */
function cpuSeconds(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    // The fields after the command's closing bracket, which may itself hold spaces: utime and stime are the
    // 14th and 15th of the whole line.
    const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    return (Number(fields[11]) + Number(fields[12])) / TICKS_PER_SECOND;
  } catch {
    return 0;
  }
}

function kindOf(pid, root) {
  if (pid === root) return "host";
  try {
    const name = readFileSync(`/proc/${pid}/comm`, "utf8").trim();
    if (name.startsWith("WebKitWebProces")) return "web";
    if (name.startsWith("WebKitNetworkPr")) return "network";
  } catch {}
  return "other";
}

/** CPU seconds used so far by `pid` and everything it started, by kind: host, web, network, other. */
export function treeCpuSeconds(pid) {
  const used = { host: 0, web: 0, network: 0, other: 0 };
  for (const member of descendants(pid)) used[kindOf(member, pid)] += cpuSeconds(member);
  return used;
}

/** What each kind used between two readings, as a share of one core over `seconds`. */
export function coreShare(before, after, seconds) {
  const share = {};
  for (const kind of Object.keys(after)) share[kind] = Math.max(0, after[kind] - (before[kind] ?? 0)) / seconds;
  return share;
}
