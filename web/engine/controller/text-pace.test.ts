import { describe, expect, it } from "vitest";
import { LONGEST_REST_MS, pacedShowings, REST_PER_SHOWING, type PaceClock } from "./text-pace";

/**
 * A page whose frames come every 16 ms and whose showings take `cost` ms of the thread each: answers when
 * each showing began, for showings asked again as soon as the last one ran (pieces arriving without end).
 */
function showingsOver(cost: number, until: number): number[] {
  let now = 0;
  const queue: { at: number; order: number; run: () => void }[] = [];
  let order = 0;
  const at = (when: number, run: () => void) => queue.push({ at: when, order: order++, run });
  const clock: PaceClock = {
    frame: (run) => at(Math.ceil((now + 1) / 16) * 16, run),
    later: (run, ms) => at(now + ms, run),
    now: () => now,
  };
  const schedule = pacedShowings(clock);
  const began: number[] = [];
  const show = () => {
    began.push(now);
    now += cost;
    schedule(show);
  };
  schedule(show);
  while (queue.length > 0) {
    queue.sort((a, b) => a.at - b.at || a.order - b.order);
    const next = queue.shift()!;
    if (next.at > until) break;
    now = Math.max(now, next.at);
    next.run();
  }
  return began;
}

const gaps = (times: number[]) => times.slice(1).map((time, i) => time - times[i]);

describe("pacing a streaming reply's showings", () => {
  it.each([
    { case: "a fast page shows every frame", cost: 2, least: 16, most: 16 },
    { case: "a slow page rests three times a showing's cost", cost: 40, least: 40 * (1 + REST_PER_SHOWING), most: 40 * (1 + REST_PER_SHOWING) + 16 },
    { case: "however slow, the text waits at most the longest rest", cost: 200, least: 200 + LONGEST_REST_MS, most: 200 + LONGEST_REST_MS + 16 },
  ])("$case", ({ cost, least, most }) => {
    const began = showingsOver(cost, 5_000);
    expect(began.length).toBeGreaterThan(5);
    for (const gap of gaps(began)) {
      expect(gap).toBeGreaterThanOrEqual(least);
      expect(gap).toBeLessThanOrEqual(most);
    }
  });

  it("keeps a slow page's share of the time for showing the text near a quarter", () => {
    const cost = 50;
    const began = showingsOver(cost, 10_000);
    const share = (began.length * cost) / 10_000;
    expect(share).toBeGreaterThan(0.2);
    expect(share).toBeLessThanOrEqual(1 / (1 + REST_PER_SHOWING));
  });
});
