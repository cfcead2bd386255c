// @vitest-environment happy-dom
// The edge glow as rendered: still when turned off or when the system asks for less motion, the dark
// theme without the white haze, and no colour steps while the page is hidden.
import { act, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setAnimatedGlow } from "./animated-glow";
import { EdgeGlow } from "./edge-glow";
import { bandGradient, glowColourAt, glowPosition, stillGradient } from "./glow-colour";
import { glowPace, timeNextFrame } from "./glow-pace";

// happy-dom's Web Animations reject the finished promise of a cancelled animation, which the animation
// library leaves unobserved (browsers mark it handled); without them the library animates in script.
for (const proto of [Element.prototype, HTMLElement.prototype]) delete (proto as { animate?: unknown }).animate;

let reducedMotion = false;
let visibility: DocumentVisibilityState = "visible";

beforeEach(() => {
  vi.useFakeTimers();
  // Painting as with a GPU unless a test says otherwise: every redraw's frame is quick.
  Object.assign(glowPace, { timeFrame: (report: (ms: number) => void) => report(4), slow: false, timed: 0, lastInputAt: Number.NEGATIVE_INFINITY });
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
  glowPace.timeFrame = timeNextFrame;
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

  describe("where a redraw's frame is slow (painting without a GPU)", () => {
    const colourAt = (steps: number) => bandGradient(glowColourAt(glowPosition("forest", steps), false), "top");
    const press = () => act(() => void window.dispatchEvent(new KeyboardEvent("keydown", { key: "a" })));

    it("redraws once a second, catching up on the steps it skipped", () => {
      glowPace.timeFrame = (report) => report(60);
      const { container } = render(<EdgeGlow />);
      act(() => vi.advanceTimersByTime(200));
      expect(topBackground(container)).toBe(colourAt(1));
      act(() => vi.advanceTimersByTime(800));
      expect(topBackground(container)).toBe(colourAt(1));
      act(() => vi.advanceTimersByTime(200));
      expect(topBackground(container)).toBe(colourAt(6));
      // The cycle keeps its time: at 15.2 s it is where a step every 200 ms would be.
      act(() => vi.advanceTimersByTime(14_000));
      expect(topBackground(container)).toBe(colourAt(76));
      expect(bands(container)[1].style.background).toBe(bandGradient(glowColourAt(glowPosition("forest", 76), false), "bottom"));
    });

    it("holds still while the user types, for at most five seconds", () => {
      glowPace.timeFrame = (report) => report(60);
      const { container } = render(<EdgeGlow />);
      act(() => vi.advanceTimersByTime(1_200));
      expect(topBackground(container)).toBe(colourAt(6));
      act(() => vi.advanceTimersByTime(600));
      press();
      act(() => vi.advanceTimersByTime(800));
      expect(topBackground(container)).toBe(colourAt(6));
      act(() => vi.advanceTimersByTime(200));
      expect(topBackground(container)).toBe(colourAt(14));
      // A key every half second: the glow waits, but not for ever.
      for (let i = 0; i < 9; i++) {
        press();
        act(() => vi.advanceTimersByTime(500));
        expect(topBackground(container)).toBe(colourAt(14));
      }
      press();
      act(() => vi.advanceTimersByTime(500));
      expect(topBackground(container)).toBe(colourAt(39));
    });

    it("stays at a step every 200 ms while the frames are quick", () => {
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
