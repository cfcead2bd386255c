// A short light travelling round its parent's border, used while a reply streams. On a machine that paints
// in software every move of the light is a rendering update of the whole page, with its paint in the web
// process and its drawing in the window: measured in the real window, a light moved each frame (as a CSS
// animation or by a script) took about a quarter of a core in each, on the cores the model writes on. The
// light therefore moves a few times a second, from one timer, and a move made while the reply's text is
// being drawn rides in that frame.

import { useLayoutEffect, useRef, type CSSProperties } from "react";
import { mergeClassNames } from "@/kit/utils";

/** How often the light moves. At 20 a second a turn of 4 s round a composer moves it about 20 px a step. */
export const BEAM_MOVES_PER_SECOND = 20;

export interface BorderBeamProps {
  size?: number;
  delay?: number;
  duration?: number;
  colorFrom?: string;
  colorTo?: string;
  reverse?: boolean;
  initialOffset?: number;
  borderWidth?: number;
  className?: string;
}

/**
 * Where the light stands, as a percentage of the path, `elapsedMs` after it started: one pass per
 * `duration` seconds from `initialOffset` %, started as if it had already run for `delay` seconds, and
 * backwards when `reverse`.
 */
export function beamDistance(elapsedMs: number, { duration, delay, initialOffset, reverse }: { duration: number; delay: number; initialOffset: number; reverse: boolean }): number {
  if (!(duration > 0)) return initialOffset;
  const turn = (elapsedMs / 1000 + delay) / duration;
  const along = (((turn % 1) + 1) % 1) * 100;
  const distance = (((reverse ? initialOffset - along : initialOffset + along) % 100) + 100) % 100;
  // Three decimals keep the style short and are far finer than a pixel.
  return Math.round(distance * 1000) / 1000;
}

export function BorderBeam({
  size = 50,
  delay = 0,
  duration = 6,
  colorFrom = "#ffaa40",
  colorTo = "#9c40ff",
  reverse = false,
  initialOffset = 0,
  borderWidth = 1,
  className,
}: BorderBeamProps) {
  const light = useRef<HTMLDivElement | null>(null);

  // Placed before the first paint, so the light never shows at the path's start first.
  useLayoutEffect(() => {
    const element = light.current;
    if (!element) return;
    const began = performance.now();
    const move = () => {
      element.style.offsetDistance = `${beamDistance(performance.now() - began, { duration, delay, initialOffset, reverse })}%`;
    };
    move();
    const timer = window.setInterval(move, 1000 / BEAM_MOVES_PER_SECOND);
    return () => window.clearInterval(timer);
  }, [duration, delay, initialOffset, reverse]);

  return (
    <div
      aria-hidden
      data-slot="border-beam"
      className="pointer-events-none absolute inset-0 rounded-[inherit] border-transparent [mask-clip:padding-box,border-box] [mask-composite:intersect] [mask-image:linear-gradient(transparent,transparent),linear-gradient(#000,#000)]"
      style={{ borderWidth, borderStyle: "solid" } as CSSProperties}
    >
      <div
        ref={light}
        className={mergeClassNames("absolute aspect-square", className)}
        style={{
          width: size,
          offsetPath: `rect(0 auto auto 0 round ${size}px)`,
          background: `linear-gradient(to left, ${colorFrom}, ${colorTo}, transparent)`,
        }}
      />
    </div>
  );
}
