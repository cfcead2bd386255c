// A soft band of colour along the top and bottom edges of its parent, slowly drifting through the
// palette. It stands still when the user turned it off or the system asks for less motion, and pauses
// while the page cannot be seen.

import { useEffect, useState } from "react";
import { motion, useAnimationControls } from "motion/react";
import { mergeClassNames } from "@/kit/utils";
import { useAnimatedGlow } from "./animated-glow";
import { paceGlowSteps } from "./glow-pace";
import {
  blobGradient,
  blobPeriods,
  bandGradient,
  glowBlobs,
  glowColourAt,
  glowPosition,
  GLOW_BAND_HEIGHT,
  HAZE_COLOUR,
  stillGradient,
  type BlobShape,
  type GlowTint,
  type Rgba,
} from "./glow-colour";
import { useDarkClass, usePageVisible, usePrefersReducedMotion } from "@/kit/page-state";

type Edge = "top" | "bottom";

export function EdgeGlow({ color = "forest", className }: { color?: GlowTint; className?: string }) {
  const animated = useAnimatedGlow();
  const reduced = usePrefersReducedMotion();
  const dark = useDarkClass();
  const visible = usePageVisible();
  const still = !animated || reduced;
  // Both bands take their colour from one count of steps, so they never drift apart.
  const [steps, setSteps] = useState(0);
  useEffect(() => {
    if (still || !visible) return;
    return paceGlowSteps((advance) => setSteps((n) => n + advance));
  }, [still, visible]);
  return (
    <div aria-hidden data-slot="edge-glow" className={mergeClassNames("pointer-events-none absolute inset-0", className)}>
      {(["top", "bottom"] as const).map((edge) =>
        still ? (
          <StillBand key={edge} edge={edge} tint={color} dark={dark} />
        ) : (
          <AnimatedBand key={edge} edge={edge} tint={color} dark={dark} steps={steps} visible={visible} />
        ),
      )}
    </div>
  );
}

const bandBox = (edge: Edge) => ({ [edge]: 0, height: GLOW_BAND_HEIGHT[edge] }) as const;

function StillBand({ edge, tint, dark }: { edge: Edge; tint: GlowTint; dark: boolean }) {
  return <div data-glow-band={edge} data-still="" className="absolute inset-x-0" style={{ ...bandBox(edge), background: stillGradient(tint, dark, edge) }} />;
}

function AnimatedBand({ edge, tint, dark, steps, visible }: { edge: Edge; tint: GlowTint; dark: boolean; steps: number; visible: boolean }) {
  const colour = glowColourAt(glowPosition(tint, steps), dark);
  return (
    <div data-glow-band={edge} className="absolute inset-x-0 overflow-hidden" style={{ ...bandBox(edge), background: bandGradient(colour, edge) }}>
      {glowBlobs(dark).map((shape) => (
        <Blob key={shape.seed} shape={shape} colour={shape.haze ? HAZE_COLOUR : colour} direction={edge === "top" ? 1 : -1} moving={visible} />
      ))}
    </div>
  );
}

function Blob({ shape, colour, direction, moving }: { shape: BlobShape; colour: Rgba; direction: 1 | -1; moving: boolean }) {
  const [[r1, r2, r3]] = useState(() => [Math.random(), Math.random(), Math.random()]);
  const controls = useAnimationControls();
  const m = shape.minOpacity;
  const start = { opacity: m + (1 - m) * r1, x: `${(r2 - 0.5) * 50}%`, y: `${(r3 - 0.5) * 15 * direction}%`, scale: 0.85 + 0.3 * r1 };
  const { breath, drift, bob } = blobPeriods(shape.seed);

  useEffect(() => {
    if (!moving) {
      controls.stop();
      return;
    }
    const loop = (seconds: number) => ({ duration: 2 * seconds, repeat: Infinity, ease: "easeInOut" as const });
    // Pausing cancels the running loop, which rejects its promise; that is the intended end.
    controls
      .start({
      opacity: [start.opacity, m, 1, start.opacity],
      scale: [start.scale, 0.85, 1.15, start.scale],
      x: [start.x, "-25%", "25%", start.x],
      y: [start.y, `${-7.5 * direction}%`, `${7.5 * direction}%`, start.y],
        transition: { opacity: loop(breath), scale: loop(breath), x: loop(drift), y: loop(bob) },
      })
      .catch(() => {});
    // The start values are fixed for the blob's life; only pausing and resuming restart the loop.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [moving, controls]);

  return (
    <motion.div
      data-glow-blob={shape.haze ? "haze" : "tint"}
      initial={start}
      animate={controls}
      className="absolute"
      style={{
        left: `${(shape.cx - shape.w / 2) * 100}%`,
        width: `${shape.w * 100}%`,
        height: `${shape.h * 100}%`,
        [direction === 1 ? "top" : "bottom"]: `${(shape.cy - shape.h / 2) * 100}%`,
        background: blobGradient(colour, colour[3]),
      }}
    />
  );
}
