import { describe, expect, it } from "vitest";
import { bandGradient, blobPeriods, glowBlobs, glowColourAt, glowPosition, GLOW_PALETTE, GLOW_STEP_MS, stillGradient } from "./glow-colour";

const steps = (ms: number) => ms / GLOW_STEP_MS;

describe("the glow's colour", () => {
  it.each([
    { name: "at the start: forest", tint: "forest", ms: 0, dark: false, colour: [176, 214, 190, 0.55] },
    { name: "15 s from forest: clay", tint: "forest", ms: 15_000, dark: false, colour: [236, 198, 176, 0.55] },
    { name: "15 s from forest, dark: dark clay", tint: "forest", ms: 15_000, dark: true, colour: [160, 90, 60, 0.3] },
    { name: "30 s: the full pass back to the start", tint: "sand", ms: 30_000, dark: false, colour: [240, 224, 180, 0.6] },
    { name: "5 s from sky wraps to forest", tint: "sky", ms: 5_000, dark: false, colour: [176, 214, 190, 0.55] },
    { name: "half-way forest to moss, eased mix rounded", tint: "forest", ms: 2_500, dark: false, colour: [188, 219, 180, 0.55] },
    { name: "a quarter of the way: the eased fraction is 0.15625", tint: "clay", ms: 1_250, dark: false, colour: [231, 201, 179, 0.55 + 0.05 * 0.15625] },
  ] as const)("$name", ({ tint, ms, dark, colour }) => {
    const [r, g, b, a] = glowColourAt(glowPosition(tint, steps(ms)), dark);
    expect([r, g, b]).toEqual(colour.slice(0, 3));
    expect(a).toBeCloseTo(colour[3], 10);
  });

  it("takes any position, wrapping negative ones", () => {
    expect(glowColourAt(-3, false)).toEqual(glowColourAt(3, false));
    expect(glowColourAt(6, true)).toEqual(glowColourAt(0, true));
  });

  it("steps without drifting over many passes", () => {
    expect(glowPosition("forest", 150 * 1000 + 75)).toBe(3);
  });
});

describe("the glow's gradients", () => {
  it("fades the animated band from the edge inwards at the listed opacities", () => {
    expect(bandGradient([10, 20, 30, 0.5], "top")).toBe(
      "linear-gradient(to bottom, rgba(10, 20, 30, 0.500) 0%, rgba(10, 20, 30, 0.350) 22%, rgba(10, 20, 30, 0.150) 50%, rgba(10, 20, 30, 0.040) 78%, rgba(10, 20, 30, 0.000) 100%)",
    );
    expect(bandGradient([10, 20, 30, 0.5], "bottom")).toMatch(/^linear-gradient\(to top, /);
  });

  it.each([
    [false, "rgba(176, 214, 190, 0.550)"],
    [true, "rgba(46, 93, 70, 0.320)"],
  ])("paints the still band in the tint's own colour (dark %s)", (dark, start) => {
    expect(stillGradient("forest", dark, "top")).toBe(`linear-gradient(to bottom, ${start} 0%, ${start.replace(/[\d.]+\)$/, "0.000)")} 100%)`);
  });

  it("drops the white haze in the dark theme", () => {
    expect(glowBlobs(false).map((b) => b.seed)).toEqual([0, 1, 7, 8]);
    expect(glowBlobs(true).map((b) => b.seed)).toEqual([0, 1]);
  });

  it("spreads the blobs' periods by seed", () => {
    expect(blobPeriods(0)).toEqual({ breath: 9, drift: 17, bob: 11 });
    const one = blobPeriods(1);
    expect([one.breath, one.drift, one.bob].map((n) => Number(n.toFixed(6)))).toEqual([12.7, 22.3, 13.9]);
  });

  it("lists the six tints in their order", () => {
    expect(GLOW_PALETTE.map((t) => t.name)).toEqual(["forest", "moss", "sand", "clay", "lichen", "sky"]);
  });
});
