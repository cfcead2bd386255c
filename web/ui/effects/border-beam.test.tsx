// @vitest-environment happy-dom
// Where the light stands along its path at a given time, and the few moves a second that place it there.
import { cleanup, render } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { BEAM_MOVES_PER_SECOND, BorderBeam, beamDistance } from "./border-beam";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("beamDistance", () => {
  const plain = { duration: 4, delay: 0, initialOffset: 0, reverse: false };
  it.each([
    ["at the start", 0, plain, 0],
    ["a quarter turn in", 1_000, plain, 25],
    ["a whole turn later it starts again", 4_000, plain, 0],
    ["many turns later", 4_000 * 1_000 + 3_000, plain, 75],
    ["started as if it had already run for the delay", 0, { ...plain, delay: 2 }, 50],
    ["from the initial offset", 1_000, { ...plain, initialOffset: 10 }, 35],
    ["past the end it wraps round", 1_000, { ...plain, initialOffset: 90 }, 15],
    ["backwards when reversed", 1_000, { ...plain, reverse: true }, 75],
    ["backwards from the initial offset", 1_000, { ...plain, reverse: true, initialOffset: 10 }, 85],
    ["a duration of nothing stays at the offset", 1_000, { ...plain, duration: 0, initialOffset: 30 }, 30],
  ])("%s", (_name, elapsed, options, expected) => {
    expect(beamDistance(elapsed, options)).toBeCloseTo(expected, 3);
  });
});

describe("BorderBeam", () => {
  it("is placed before the first paint, moves a few times a second, and stops moving once gone", () => {
    vi.useFakeTimers();
    const { container, unmount } = render(<BorderBeam duration={4} />);
    const light = container.querySelector<HTMLElement>("[data-slot=border-beam] > div")!;
    expect(light.style.offsetDistance).toBe("0%");
    // A second, one move's time at a time: each step is one move, further along than the last.
    const distances: number[] = [];
    const step = 1_000 / BEAM_MOVES_PER_SECOND;
    for (let moved = 0; moved < BEAM_MOVES_PER_SECOND; moved++) {
      vi.advanceTimersByTime(step);
      distances.push(Number.parseFloat(light.style.offsetDistance));
    }
    expect(distances.every((value, i) => value > (i === 0 ? 0 : distances[i - 1]))).toBe(true);
    // A quarter of a 4 s turn in after one second.
    expect(distances.at(-1)).toBeCloseTo(25, 0);
    // Between moves nothing is written.
    vi.advanceTimersByTime(step / 2);
    expect(Number.parseFloat(light.style.offsetDistance)).toBe(distances.at(-1));
    unmount();
    expect(vi.getTimerCount()).toBe(0);
  });
});
