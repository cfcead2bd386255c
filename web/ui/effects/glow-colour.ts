// The glow's colours: six muted tints it drifts through, one pass every 30 s, and the gradients painted
// from them.

export type Rgba = readonly [number, number, number, number];

export const GLOW_PALETTE = [
  { name: "forest", light: [176, 214, 190, 0.55], dark: [46, 93, 70, 0.32] },
  { name: "moss", light: [200, 224, 170, 0.55], dark: [90, 120, 40, 0.3] },
  { name: "sand", light: [240, 224, 180, 0.6], dark: [150, 120, 60, 0.3] },
  { name: "clay", light: [236, 198, 176, 0.55], dark: [160, 90, 60, 0.3] },
  { name: "lichen", light: [206, 214, 196, 0.6], dark: [100, 115, 95, 0.3] },
  { name: "sky", light: [184, 214, 226, 0.55], dark: [50, 105, 125, 0.3] },
] as const satisfies readonly { name: string; light: Rgba; dark: Rgba }[];

export type GlowTint = (typeof GLOW_PALETTE)[number]["name"];

export const GLOW_CYCLE_MS = 30_000;
export const GLOW_STEP_MS = 200;
export const GLOW_BAND_HEIGHT = { top: 260, bottom: 110 } as const;

/** Steps in one pass; positions are counted in whole steps so that repeated stepping never drifts. */
export const STEPS_PER_CYCLE = GLOW_CYCLE_MS / GLOW_STEP_MS;
const STEPS_PER_TINT = STEPS_PER_CYCLE / GLOW_PALETTE.length;

export function tintIndex(tint: GlowTint): number {
  return GLOW_PALETTE.findIndex((entry) => entry.name === tint);
}

/** The palette position (0 to 6) after `steps` colour steps from the named tint. */
export function glowPosition(tint: GlowTint, steps: number): number {
  const count = (((tintIndex(tint) * STEPS_PER_TINT + steps) % STEPS_PER_CYCLE) + STEPS_PER_CYCLE) % STEPS_PER_CYCLE;
  return count / STEPS_PER_TINT;
}

export function tintColour(index: number, dark: boolean): Rgba {
  const entry = GLOW_PALETTE[index];
  return dark ? entry.dark : entry.light;
}

/** The colour at a palette position: a smooth-stepped mix from one tint into the next. */
export function glowColourAt(position: number, dark: boolean): Rgba {
  const size = GLOW_PALETTE.length;
  const p = ((position % size) + size) % size;
  const i = Math.floor(p);
  const f = p - i;
  const eased = f * f * (3 - 2 * f);
  const from = tintColour(i, dark);
  const to = tintColour((i + 1) % size, dark);
  const mix = (k: number) => from[k] + (to[k] - from[k]) * eased;
  return [Math.round(mix(0)), Math.round(mix(1)), Math.round(mix(2)), mix(3)];
}

const rgba = ([r, g, b]: Rgba, alpha: number) => `rgba(${r}, ${g}, ${b}, ${alpha.toFixed(3)})`;
const towardsInside = (edge: "top" | "bottom") => (edge === "top" ? "to bottom" : "to top");

/** The animated band's base: the colour fading from the edge inwards. */
export function bandGradient(colour: Rgba, edge: "top" | "bottom"): string {
  const stops = [
    [1, 0],
    [0.7, 22],
    [0.3, 50],
    [0.08, 78],
    [0, 100],
  ] as const;
  return `linear-gradient(${towardsInside(edge)}, ${stops.map(([k, at]) => `${rgba(colour, colour[3] * k)} ${at}%`).join(", ")})`;
}

/** The still band shown when animation is off or unwanted. */
export function stillGradient(tint: GlowTint, dark: boolean, edge: "top" | "bottom"): string {
  const colour = tintColour(tintIndex(tint), dark);
  return `linear-gradient(${towardsInside(edge)}, ${rgba(colour, colour[3])} 0%, ${rgba(colour, 0)} 100%)`;
}

export function blobGradient(colour: Rgba, alpha: number): string {
  return `radial-gradient(ellipse closest-side, ${rgba(colour, alpha)} 0%, ${rgba(colour, alpha * 0.55)} 45%, ${rgba(colour, 0)} 100%)`;
}

export interface BlobShape {
  cx: number;
  w: number;
  h: number;
  cy: number;
  minOpacity: number;
  seed: number;
  haze: boolean;
}

const TINTED: BlobShape[] = [
  { cx: 0.22, w: 0.85, h: 0.75, cy: 0.08, minOpacity: 0.35, seed: 0, haze: false },
  { cx: 0.78, w: 0.8, h: 0.65, cy: 0.12, minOpacity: 0.35, seed: 1, haze: false },
];
const HAZE: BlobShape[] = [
  { cx: 0.5, w: 0.45, h: 0.42, cy: 0.14, minOpacity: 0.3, seed: 7, haze: true },
  { cx: 0.12, w: 0.32, h: 0.34, cy: 0.3, minOpacity: 0.3, seed: 8, haze: true },
];
export const HAZE_COLOUR: Rgba = [255, 255, 255, 0.6];

/** The white haze brightens a light page; on a dark one it would only grey the colour out. */
export function glowBlobs(dark: boolean): BlobShape[] {
  return dark ? TINTED : [...TINTED, ...HAZE];
}

/** Breath, drift and bob periods in seconds, spread by the seed so that no two blobs move in step. */
export function blobPeriods(seed: number): { breath: number; drift: number; bob: number } {
  return { breath: 9 + ((3.7 * seed) % 9), drift: 17 + ((5.3 * seed) % 14), bob: 11 + ((2.9 * seed) % 8) };
}
