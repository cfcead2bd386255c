// The peer of the reply-stream benchmarks: curl reading a stand-in's streamed completion, timed by curl
// itself (so its own start-up is not counted), and the comparison both benchmarks print.

import { spawn } from "node:child_process";
import { loadAverage } from "./load-average.mjs";

export interface Timing {
  first: number;
  last: number;
  /** The window's own steps to the first character, in ms from Enter (the turn's user-timing marks). */
  steps?: Record<string, number>;
}

export const MAX_ADDED_MS = 50;
export const MIN_RATE = 0.95;

/**
 * Whether a missed target fails the run: a smoke run (`--smoke`, or any bench under bench/smoke) only shows
 * that the bench still runs, and a missed target there is a finding, not a broken bench.
 */
export const judged = () => !process.argv.includes("--smoke") && !process.env.MORVO_BENCH_SMOKE;

export const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

/** The first byte of the answer (the role chunk, one piece before the first character) and the stream's end. */
export function curlRun(baseUrl: string, model: string): Promise<Timing> {
  const body = JSON.stringify({ model, stream: true, messages: [{ role: "user", content: "bench" }] });
  return new Promise((resolve, reject) => {
    let out = "";
    const child = spawn("curl", ["-sN", "-o", "/dev/null", "-w", "%{time_starttransfer} %{time_total}", "-H", "content-type: application/json", "-d", body, `${baseUrl}/chat/completions`]);
    child.stdout.setEncoding("utf8");
    child.stdout.on("data", (chunk: string) => (out += chunk));
    child.on("error", reject);
    child.on("close", (code) => {
      const [first, last] = out.trim().split(" ").map((seconds) => Number(seconds) * 1000);
      if (code === 0 && first > 0 && last > 0) resolve({ first, last });
      else reject(new Error(`curl failed (${code}): ${out}`));
    });
  });
}

/**
 * Prints first character, last character and displayed rate of both sides with their ratio, and sets a
 * failing exit status when a target is missed. `curlFirstOffsetMs` moves curl's first byte to its first
 * character where the two differ. The ratio judged is that of the end times (last character, each from
 * Enter): a side that starts late and then shows a backlog in a burst has a high rate over its own first-to-
 * last time, yet the user waits longer for the whole reply; that rate is printed beside it, not judged.
 * With `maxAddedMs` null the first character is printed without a target and not judged.
 */
export function compareWithCurl(name: string, textLength: number, curl: Timing[], ours: Timing[], curlFirstOffsetMs = 0, maxAddedMs: number | null = MAX_ADDED_MS): void {
  const firstCurl = median(curl.map((t) => t.first)) + curlFirstOffsetMs;
  const firstOurs = median(ours.map((t) => t.first));
  const lastCurl = median(curl.map((t) => t.last));
  const lastOurs = median(ours.map((t) => t.last));
  // A reply shown whole within one frame was shown at the display's pace, not infinitely fast: the time it took
  // is at least one frame at 60 Hz.
  const rate = (timings: Timing[]) => median(timings.map((t) => (textLength * 1000) / Math.max(1000 / 60, t.last - t.first)));
  const rateCurl = rate(curl);
  const rateOurs = rate(ours);
  const added = firstOurs - firstCurl;
  const endRatio = lastCurl / lastOurs;
  const load = loadAverage();
  console.log(`first character: curl ${firstCurl.toFixed(1)} ms, ${name} ${firstOurs.toFixed(1)} ms, added ${added.toFixed(1)} ms (${maxAddedMs === null ? "no target" : `target ≤ ${maxAddedMs} ms`}; ${load})`);
  console.log(`last character:  curl ${lastCurl.toFixed(1)} ms, ${name} ${lastOurs.toFixed(1)} ms, end-time ratio curl/${name} ${endRatio.toFixed(2)} (target ≥ ${MIN_RATE}; ${load})`);
  console.log(`displayed rate:  curl ${rateCurl.toFixed(0)} chars/s, ${name} ${rateOurs.toFixed(0)} chars/s, first-to-last ratio ${(rateOurs / rateCurl).toFixed(2)} (not judged; ${load})`);
  if (((maxAddedMs !== null && added > maxAddedMs) || endRatio < MIN_RATE) && judged()) process.exitCode = 1;
}
