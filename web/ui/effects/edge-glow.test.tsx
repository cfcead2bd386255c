// @vitest-environment happy-dom
// The edge glow as rendered: still when turned off or when the system asks for less motion, the dark
// theme without the white haze, and no colour steps while the page is hidden.
import { act, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setAnimatedGlow } from "./animated-glow";
import { EdgeGlow } from "./edge-glow";
import { bandGradient, blobPeriods, glowBlobs, glowColourAt, glowPosition, stillGradient } from "./glow-colour";
import { blobPose, blobStart } from "./glow-motion";
import { glowPace, PAINTS_TIMED, RECHECK_MS, timePaint } from "./glow-pace";

// happy-dom's Web Animations reject the finished promise of a cancelled animation, which the animation
// library leaves unobserved (browsers mark it handled); without them the library animates in script.
for (const proto of [Element.prototype, HTMLElement.prototype]) delete (proto as { animate?: unknown }).animate;

let reducedMotion = false;
let visibility: DocumentVisibilityState = "visible";

beforeEach(() => {
  vi.useFakeTimers();
  // Painting as with a GPU unless a test says otherwise: every redraw paints quickly.
  Object.assign(glowPace, {
    timePaint: (report: (ms: number) => void) => report(4),
    slow: false,
    readings: [],
    decidedAt: Number.NEGATIVE_INFINITY,
    waiting: false,
    lastInputAt: Number.NEGATIVE_INFINITY,
  });
  reducedMotion = false;
  visibility = "visible";
  setAnimatedGlow(true);
  document.documentElement.className = "";
  vi.spyOn(window, "matchMedia").mockImplementation(
    (query: string) =>
      ({
        matches: query.includes("prefers-reduced-motion") && reducedMotion,
        media: query,
        addEventListener: () => {},
        removeEventListener: () => {},
        addListener: () => {},
        removeListener: () => {},
      }) as unknown as MediaQueryList,
  );
  vi.spyOn(document, "visibilityState", "get").mockImplementation(() => visibility);
});

afterEach(() => {
  glowPace.timePaint = timePaint;
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const bands = (root: HTMLElement) => [...root.querySelectorAll<HTMLElement>("[data-glow-band]")];
const topBackground = (root: HTMLElement) => bands(root)[0].style.background;

describe("the edge glow", () => {
  it.each([
    { name: "the preference off, light", off: true, reduced: false, dark: false },
    { name: "the preference off, dark", off: true, reduced: false, dark: true },
    { name: "reduced motion with the preference on", off: false, reduced: true, dark: false },
  ])("is a still forest band with $name", ({ off, reduced, dark }) => {
    setAnimatedGlow(!off);
    reducedMotion = reduced;
    if (dark) document.documentElement.classList.add("dark");
    const { container } = render(<EdgeGlow />);
    expect(bands(container).map((band) => band.dataset.glowBand)).toEqual(["top", "bottom"]);
    expect(bands(container).every((band) => band.hasAttribute("data-still"))).toBe(true);
    expect(container.querySelectorAll("[data-glow-blob]")).toHaveLength(0);
    expect(topBackground(container)).toBe(stillGradient("forest", dark, "top"));
    act(() => vi.advanceTimersByTime(5_000));
    expect(topBackground(container)).toBe(stillGradient("forest", dark, "top"));
  });

  it("turns still at once when the preference is switched off", () => {
    const { container } = render(<EdgeGlow />);
    expect(bands(container)[0].hasAttribute("data-still")).toBe(false);
    act(() => setAnimatedGlow(false));
    expect(bands(container)[0].hasAttribute("data-still")).toBe(true);
  });

  it("floats white haze only in the light theme, and swaps it out when the theme turns dark", async () => {
    const { container } = render(<EdgeGlow />);
    const blobs = () => [...container.querySelectorAll<HTMLElement>("[data-glow-blob]")].map((blob) => blob.dataset.glowBlob);
    expect(blobs()).toEqual(["tint", "tint", "haze", "haze", "tint", "tint", "haze", "haze"]);
    await act(async () => document.documentElement.classList.add("dark"));
    expect(blobs()).toEqual(["tint", "tint", "tint", "tint"]);
    expect(topBackground(container)).toBe(bandGradient(glowColourAt(0, true), "top"));
  });

  it("reaches clay after 15 s from forest, and holds its colour while the page is hidden", () => {
    const { container } = render(<EdgeGlow />);
    act(() => vi.advanceTimersByTime(15_000));
    expect(topBackground(container)).toBe(bandGradient(glowColourAt(3, false), "top"));

    visibility = "hidden";
    act(() => document.dispatchEvent(new Event("visibilitychange")));
    act(() => vi.advanceTimersByTime(10_000));
    expect(topBackground(container)).toBe(bandGradient(glowColourAt(3, false), "top"));

    visibility = "visible";
    act(() => document.dispatchEvent(new Event("visibilitychange")));
    act(() => vi.advanceTimersByTime(2_000));
    expect(topBackground(container)).toBe(bandGradient(glowColourAt(glowPosition("forest", 75 + 10), false), "top"));
  });

  it("moves its blobs only with its colour steps, asking for no frames of its own, and stops them while the page is hidden", () => {
    const frames = vi.spyOn(window, "requestAnimationFrame");
    const { container } = render(<EdgeGlow />);
    const poses = () => [...container.querySelectorAll<HTMLElement>("[data-glow-blob]")].map((blob) => `${blob.style.opacity} ${blob.style.transform}`);
    const first = poses();
    act(() => vi.advanceTimersByTime(100));
    expect(poses()).toEqual(first);
    act(() => vi.advanceTimersByTime(100));
    const stepped = poses();
    expect(stepped.every((pose, i) => pose !== first[i])).toBe(true);
    act(() => vi.advanceTimersByTime(3_000));
    expect(frames).not.toHaveBeenCalled();

    visibility = "hidden";
    act(() => document.dispatchEvent(new Event("visibilitychange")));
    const hidden = poses();
    act(() => vi.advanceTimersByTime(5_000));
    expect(poses()).toEqual(hidden);
  });

  describe("where redraws are slow to paint (painting without a GPU)", () => {
    const colourAt = (steps: number) => bandGradient(glowColourAt(glowPosition("forest", steps), false), "top");
    const press = () => act(() => void window.dispatchEvent(new KeyboardEvent("keydown", { key: "a" })));
    /** Each redraw's painting takes the next of `times`, the last one for ever after. */
    const painting = (...times: number[]) => {
      let drawn = 0;
      glowPace.timePaint = (report) => report(times[Math.min(drawn++, times.length - 1)]);
    };

    it("redraws once a second once a group of redraws paints slowly, catching up on the steps it skipped", () => {
      painting(60);
      const { container } = render(<EdgeGlow />);
      // The first redraws are timed at the usual pace.
      act(() => vi.advanceTimersByTime(PAINTS_TIMED * 200));
      expect(topBackground(container)).toBe(colourAt(PAINTS_TIMED));
      act(() => vi.advanceTimersByTime(800));
      expect(topBackground(container)).toBe(colourAt(PAINTS_TIMED));
      act(() => vi.advanceTimersByTime(200));
      expect(topBackground(container)).toBe(colourAt(PAINTS_TIMED + 5));
      // The cycle keeps its time: after 15 s it is where a step every 200 ms would be (clay, from forest).
      act(() => vi.advanceTimersByTime(15_000 - 2_000));
      expect(topBackground(container)).toBe(colourAt(75));
      expect(topBackground(container)).toBe(bandGradient(glowColourAt(3, false), "top"));
      expect(bands(container)[1].style.background).toBe(bandGradient(glowColourAt(3, false), "bottom"));
    });

    it("keeps a step every 200 ms when one redraw of a group is slow", () => {
      painting(4, 40, 4, 4, 4);
      const { container } = render(<EdgeGlow />);
      for (let steps = 1; steps <= 3 * PAINTS_TIMED; steps++) {
        act(() => vi.advanceTimersByTime(200));
        expect(topBackground(container)).toBe(colourAt(steps));
      }
      expect(glowPace.slow).toBe(false);
    });

    it.each([
      { name: "goes back to a step every 200 ms once painting has become quick", first: 60, then: 4, slowAfter: false },
      { name: "slows down once painting has become slow", first: 4, then: 60, slowAfter: true },
    ])("looks again now and then: $name", ({ first, then, slowAfter }) => {
      painting(...Array<number>(PAINTS_TIMED).fill(first), then);
      render(<EdgeGlow />);
      act(() => vi.advanceTimersByTime(PAINTS_TIMED * 200));
      expect(glowPace.slow).toBe(!slowAfter);
      // Until the decision is due again nothing is timed, and the pace holds.
      act(() => vi.advanceTimersByTime(RECHECK_MS - 1_000));
      expect(glowPace.slow).toBe(!slowAfter);
      act(() => vi.advanceTimersByTime(1_000 + PAINTS_TIMED * 1_000));
      expect(glowPace.slow).toBe(slowAfter);
    });

    it("holds still while the user types, for at most five seconds", () => {
      painting(60);
      const { container } = render(<EdgeGlow />);
      act(() => vi.advanceTimersByTime(PAINTS_TIMED * 200 + 1_000));
      expect(topBackground(container)).toBe(colourAt(10));
      act(() => vi.advanceTimersByTime(600));
      press();
      act(() => vi.advanceTimersByTime(800));
      expect(topBackground(container)).toBe(colourAt(10));
      act(() => vi.advanceTimersByTime(200));
      expect(topBackground(container)).toBe(colourAt(18));
      // A key every half second: the glow waits, but not for ever.
      for (let i = 0; i < 9; i++) {
        press();
        act(() => vi.advanceTimersByTime(500));
        expect(topBackground(container)).toBe(colourAt(18));
      }
      press();
      act(() => vi.advanceTimersByTime(500));
      expect(topBackground(container)).toBe(colourAt(43));
    });

    it("stays at a step every 200 ms while redraws paint quickly", () => {
      const { container } = render(<EdgeGlow />);
      press();
      for (const steps of [1, 2, 3, 4, 5, 6, 7]) {
        act(() => vi.advanceTimersByTime(200));
        expect(topBackground(container)).toBe(colourAt(steps));
      }
      expect(glowPace.slow).toBe(false);
    });
  });
});

describe("timing a redraw's painting", () => {
  it("counts the frame's own work, not the wait for the frame", async () => {
    vi.useRealTimers();
    let clock = 1_000;
    vi.spyOn(performance, "now").mockImplementation(() => clock);
    vi.spyOn(window, "requestAnimationFrame").mockImplementation((callback) => {
      clock += 30; // the wait for the next frame
      callback(clock);
      clock += 3; // its style, layout and paint, after the callbacks
      return 1;
    });
    expect(await new Promise<number>((resolve) => timePaint(resolve))).toBe(3);
  });
});

describe("a blob's motion", () => {
  const [tinted] = glowBlobs(false);
  const start = blobStart(tinted, 1, [0.5, 0.25, 1]);
  const { breath, drift, bob } = blobPeriods(tinted.seed);

  it("starts where its random numbers put it", () => {
    expect(start).toEqual({ opacity: 0.35 + 0.65 * 0.5, scale: 1, x: -12.5, y: 7.5 });
    expect(blobPose(start, tinted, 1, 0)).toEqual(start);
  });

  it.each([
    { name: "a third into the breath: faintest and smallest", ms: (2 * breath * 1000) / 3, key: ["opacity", tinted.minOpacity, "scale", 0.85] },
    { name: "two thirds into the breath: fullest and largest", ms: (4 * breath * 1000) / 3, key: ["opacity", 1, "scale", 1.15] },
    { name: "a third into the drift: a quarter to the left", ms: (2 * drift * 1000) / 3, key: ["x", -25] },
    { name: "two thirds into the bob: furthest from the edge", ms: (4 * bob * 1000) / 3, key: ["y", 7.5] },
  ])("passes its key frames: $name", ({ ms, key }) => {
    const pose = blobPose(start, tinted, 1, ms) as unknown as Record<string, number>;
    for (let i = 0; i < key.length; i += 2) expect(pose[key[i] as string]).toBeCloseTo(key[i + 1] as number, 6);
  });

  it("eases between key frames and comes back to its start after each loop", () => {
    const third = (2 * drift * 1000) / 3;
    // Eased in and out: a tenth of the way in time is much less than a tenth of the way.
    const early = blobPose(start, tinted, 1, third / 10).x;
    expect(early).toBeLessThan(start.x);
    expect(early).toBeGreaterThan(start.x + (-25 - start.x) / 10);
    const loops = 2 * breath * 2 * drift * 2 * bob * 1000;
    const back = blobPose(start, tinted, 1, loops);
    for (const key of ["opacity", "scale", "x", "y"] as const) expect(back[key]).toBeCloseTo(start[key], 6);
  });

  it("bobs the other way along the bottom band", () => {
    const bottom = blobStart(tinted, -1, [0.5, 0.25, 1]);
    expect(bottom.y).toBe(-7.5);
    expect(blobPose(bottom, tinted, -1, (4 * bob * 1000) / 3).y).toBeCloseTo(-7.5, 6);
  });
});
