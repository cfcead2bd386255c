// A grid of small dots filling its parent, redrawn to fit whenever the window is resized.

import { motion } from "motion/react";
import { useEffect, useId, useMemo, useRef, useState } from "react";
import { mergeClassNames } from "@/kit/utils";

export interface DotGridProps {
  width?: number;
  height?: number;
  x?: number;
  y?: number;
  cx?: number;
  cy?: number;
  cr?: number;
  glow?: boolean;
  className?: string;
}

export function DotGrid({ width = 16, height = 16, x = 0, y = 0, cx = 1, cy = 1, cr = 1, glow = false, className }: DotGridProps) {
  const id = useId();
  const ref = useRef<SVGSVGElement>(null);
  const [box, setBox] = useState({ width: 0, height: 0 });
  useEffect(() => {
    const measure = () => {
      const rect = ref.current?.getBoundingClientRect();
      if (rect) setBox({ width: rect.width, height: rect.height });
    };
    measure();
    window.addEventListener("resize", measure);
    return () => window.removeEventListener("resize", measure);
  }, []);

  const dots = useMemo(() => {
    const columns = Math.ceil(box.width / width);
    const rows = Math.ceil(box.height / height);
    return Array.from({ length: columns * rows }, (_, i) => ({
      x: (i % columns) * width + cx + x,
      y: Math.floor(i / columns) * height + cy + y,
      delay: Math.random() * 5,
      duration: 2 + Math.random() * 3,
    }));
  }, [box, width, height, cx, cy, x, y]);

  return (
    <svg ref={ref} aria-hidden data-slot="dot-grid" className={mergeClassNames("pointer-events-none absolute inset-0 size-full text-current", className)}>
      <defs>
        <radialGradient id={`${id}-glow`}>
          <stop offset="0%" stopColor="currentColor" stopOpacity="1" />
          <stop offset="100%" stopColor="currentColor" stopOpacity="0" />
        </radialGradient>
      </defs>
      {dots.map((dot, i) =>
        glow ? (
          <motion.circle
            key={i}
            cx={dot.x}
            cy={dot.y}
            r={cr}
            fill={`url(#${id}-glow)`}
            initial={{ opacity: 0.4, scale: 1 }}
            animate={{ opacity: [0.4, 1, 0.4], scale: [1, 1.5, 1] }}
            transition={{ duration: dot.duration, repeat: Infinity, repeatType: "reverse", delay: dot.delay, ease: "easeInOut" }}
          />
        ) : (
          <circle key={i} cx={dot.x} cy={dot.y} r={cr} fill="currentColor" />
        ),
      )}
    </svg>
  );
}
