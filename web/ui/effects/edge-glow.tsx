// A soft band of colour along the top and bottom edges of its parent, slowly drifting through the
// palette. It stands still when the user turned it off or the system asks for less motion, and pauses
// while the page cannot be seen.

import { useEffect, useState } from "react";
import { mergeClassNames } from "@/kit/utils";
import { useAnimatedGlow } from "./animated-glow";
import { paceGlowSteps } from "./glow-pace";
import { blobPose, blobStart } from "./glow-motion";
import {
  blobGradient,
  bandGradient,
  glowBlobs,
  glowColourAt,
  glowPosition,
  GLOW_BAND_HEIGHT,
  GLOW_STEP_MS,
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
          <AnimatedBand key={edge} edge={edge} tint={color} dark={dark} steps={steps} />
        ),
      )}
    </div>
  );
}

const bandBox = (edge: Edge) => ({ [edge]: 0, height: GLOW_BAND_HEIGHT[edge] }) as const;

function StillBand({ edge, tint, dark }: { edge: Edge; tint: GlowTint; dark: boolean }) {
  return <div data-glow-band={edge} data-still="" className="absolute inset-x-0" style={{ ...bandBox(edge), background: stillGradient(tint, dark, edge) }} />;
}

function AnimatedBand({ edge, tint, dark, steps }: { edge: Edge; tint: GlowTint; dark: boolean; steps: number }) {
  const colour = glowColourAt(glowPosition(tint, steps), dark);
  // The blobs move on the steps' clock, so that a step is the band's only repaint; a layer of its own keeps that
  // repaint to the band where the page is composited.
  return (
    <div
      data-glow-band={edge}
      className="absolute inset-x-0 overflow-hidden [will-change:transform]"
      style={{ ...bandBox(edge), background: bandGradient(colour, edge) }}
    >
      {glowBlobs(dark).map((shape) => (
        <Blob key={shape.seed} shape={shape} colour={shape.haze ? HAZE_COLOUR : colour} direction={edge === "top" ? 1 : -1} ms={steps * GLOW_STEP_MS} />
      ))}
    </div>
  );
}

function Blob({ shape, colour, direction, ms }: { shape: BlobShape; colour: Rgba; direction: 1 | -1; ms: number }) {
  const [start] = useState(() => blobStart(shape, direction, [Math.random(), Math.random(), Math.random()]));
  const pose = blobPose(start, shape, direction, ms);
  return (
    <div
      data-glow-blob={shape.haze ? "haze" : "tint"}
      className="absolute"
      style={{
        left: `${(shape.cx - shape.w / 2) * 100}%`,
        width: `${shape.w * 100}%`,
        height: `${shape.h * 100}%`,
        [direction === 1 ? "top" : "bottom"]: `${(shape.cy - shape.h / 2) * 100}%`,
        background: blobGradient(colour, colour[3]),
        opacity: pose.opacity,
        transform: `translate(${pose.x.toFixed(2)}%, ${pose.y.toFixed(2)}%) scale(${pose.scale.toFixed(4)})`,
      }}
    />
  );
}
