// The aura's uniforms as the component sets them, per theme, and the colour fallback.
import { describe, expect, it } from "vitest";
import { AURA_FRAME_BUDGET_MS, AURA_LEAST_SCALE, auraUniforms, drawingSize, nextDrawingScale, parseAuraColor } from "./aura-shader";
import { AURA_START } from "./use-aura-motion";

describe("auraUniforms", () => {
  it.each([
    [false, 1],
    [true, 0],
  ])("dark %s sets uMode %d and the fixed uniforms", (dark, mode) => {
    const uniforms = auraUniforms({ ...AURA_START, brightness: 2.2 }, { color: "#3E7A5B", colorShift: 0.05, dark });
    expect(uniforms).toEqual({
      uSpeed: 10,
      uBlur: 0.2,
      uScale: 0.2,
      uShape: 1,
      uFrequency: 0.5,
      uAmplitude: 2,
      uBloom: 0,
      uMix: 2.2,
      uSpacing: 0.5,
      uColorShift: 0.05,
      uVariance: 0.1,
      uSmoothing: 1,
      uMode: mode,
      uColor: [0x3e / 255, 0x7a / 255, 0x5b / 255],
    });
  });
});

describe("parseAuraColor", () => {
  const fallback = [0x1f / 255, 0xd5 / 255, 0xf9 / 255];
  it.each([
    ["#ffffff", [1, 1, 1]],
    ["#000", [0, 0, 0]],
    ["#1fd5f9", fallback],
    ["teal", fallback],
    ["#12345", fallback],
    ["", fallback],
    ["#gggggg", fallback],
  ])("%j → %j", (color, rgb) => {
    expect(parseAuraColor(color)).toEqual(rgb);
  });
});

describe("drawingSize", () => {
  it.each([
    [448, 448, 1, 448],
    [448, 448, 2, 896],
    [448, 448, 3, 896],
    [100, 100, 0, 100],
  ])("a %d×%d box at pixel ratio %d draws %d pixels across", (width, height, ratio, pixels) => {
    expect(drawingSize(width, height, ratio)).toEqual({ width: pixels, height: pixels });
  });
});

describe("nextDrawingScale", () => {
  it.each([
    [1, 0.2, 1],
    [1, AURA_FRAME_BUDGET_MS, 1],
    [1, 4 * AURA_FRAME_BUDGET_MS, 0.5],
    [0.5, 4 * AURA_FRAME_BUDGET_MS, AURA_LEAST_SCALE],
    [1, 1_000, AURA_LEAST_SCALE],
  ])("at scale %d a frame of %d ms leads to scale %d", (scale, cost, next) => {
    expect(nextDrawingScale(scale, cost)).toBeCloseTo(next);
  });

  it("scales the drawing size", () => {
    expect(drawingSize(448, 448, 2, 0.25)).toEqual({ width: 224, height: 224 });
  });
});
