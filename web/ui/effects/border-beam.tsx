// A short light travelling round its parent's border, used while a reply streams. It runs as a CSS animation
// (.border-beam-light): each of its frames is the browser's style and paint of one small box, with no script,
// where a script-driven light cost a task every frame beside the streaming reply, on the cores the model writes on.

import type { CSSProperties } from "react";
import { mergeClassNames } from "@/kit/utils";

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
  // Where the light starts, as a share of one turn: run that far into the turn already.
  const startsAt = delay + (initialOffset / 100) * duration;
  return (
    <div
      aria-hidden
      data-slot="border-beam"
      className="pointer-events-none absolute inset-0 rounded-[inherit] border-transparent [mask-clip:padding-box,border-box] [mask-composite:intersect] [mask-image:linear-gradient(transparent,transparent),linear-gradient(#000,#000)]"
      style={{ borderWidth, borderStyle: "solid" } as CSSProperties}
    >
      <div
        className={mergeClassNames("border-beam-light absolute aspect-square", className)}
        style={{
          width: size,
          offsetPath: `rect(0 auto auto 0 round ${size}px)`,
          background: `linear-gradient(to left, ${colorFrom}, ${colorTo}, transparent)`,
          animationDuration: `${duration}s`,
          animationDelay: `${-startsAt}s`,
          animationDirection: reverse ? "reverse" : "normal",
        }}
      />
    </div>
  );
}
