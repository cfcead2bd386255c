// A card whose border lights up where the pointer is; in "gradient" mode a soft patch of colour follows
// the pointer over the content, in "orb" mode a blurred glow trails it on springs.

import { motion, useMotionTemplate, useMotionValue, useSpring } from "motion/react";
import { useCallback, useEffect, useState, type PointerEvent, type ReactNode } from "react";
import { useTheme } from "@/kit/theme";
import { mergeClassNames } from "@/kit/utils";

export interface SpotlightCardProps {
  gradientSize?: number;
  gradientColor?: string;
  gradientOpacity?: number;
  gradientFrom?: string;
  gradientTo?: string;
  mode?: "gradient" | "orb";
  glowFrom?: string;
  glowTo?: string;
  glowAngle?: number;
  glowSize?: number;
  glowBlur?: number;
  glowOpacity?: number;
  className?: string;
  children?: ReactNode;
}

export function SpotlightCard({
  gradientSize = 200,
  gradientColor = "#262626",
  gradientOpacity = 0.8,
  gradientFrom = "#9E7AFF",
  gradientTo = "#FE8BBB",
  mode = "gradient",
  glowFrom = "#ee4f27",
  glowTo = "#6b21ef",
  glowAngle = 90,
  glowSize = 420,
  glowBlur = 60,
  glowOpacity = 0.9,
  className,
  children,
}: SpotlightCardProps) {
  const x = useMotionValue(-gradientSize);
  const y = useMotionValue(-gradientSize);
  const orbX = useSpring(x, { stiffness: 250, damping: 30, mass: 0.6 });
  const orbY = useSpring(y, { stiffness: 250, damping: 30, mass: 0.6 });
  const orbShown = useSpring(0, { stiffness: 300, damping: 35 });
  const [mounted, setMounted] = useState(false);
  const { resolvedTheme } = useTheme();
  // Before the card has mounted the theme is not known; the dark blend is the safe guess.
  const dark = !mounted || resolvedTheme === "dark";

  const reset = useCallback(() => {
    x.set(-gradientSize);
    y.set(-gradientSize);
    orbShown.set(0);
  }, [x, y, orbShown, gradientSize]);

  useEffect(() => {
    setMounted(true);
    const onHidden = () => document.visibilityState === "hidden" && reset();
    window.addEventListener("blur", reset);
    document.addEventListener("mouseleave", reset);
    document.addEventListener("visibilitychange", onHidden);
    return () => {
      window.removeEventListener("blur", reset);
      document.removeEventListener("mouseleave", reset);
      document.removeEventListener("visibilitychange", onHidden);
    };
  }, [reset]);

  const onPointerMove = (event: PointerEvent<HTMLDivElement>) => {
    const rect = event.currentTarget.getBoundingClientRect();
    x.set(event.clientX - rect.left);
    y.set(event.clientY - rect.top);
  };

  const border = useMotionTemplate`linear-gradient(var(--background) 0 0) padding-box, radial-gradient(${gradientSize}px circle at ${x}px ${y}px, ${gradientFrom}, ${gradientTo}, var(--border) 100%) border-box`;
  const patch = useMotionTemplate`radial-gradient(${gradientSize}px circle at ${x}px ${y}px, ${gradientColor}, transparent 100%)`;

  return (
    <motion.div
      data-slot="spotlight-card"
      className={mergeClassNames("group relative isolate overflow-hidden rounded-[inherit] border border-transparent", className)}
      style={{ background: border }}
      onPointerMove={onPointerMove}
      onPointerEnter={() => orbShown.set(glowOpacity)}
      onPointerLeave={reset}
    >
      {mode === "gradient" ? (
        <motion.div
          aria-hidden
          className="pointer-events-none absolute inset-px z-0 rounded-[inherit] opacity-0 transition-opacity duration-300 group-hover:opacity-(--spotlight-opacity)"
          style={{ background: patch, "--spotlight-opacity": gradientOpacity } as never}
        />
      ) : (
        <motion.div
          aria-hidden
          className="pointer-events-none absolute z-0 rounded-full"
          style={{
            width: glowSize,
            height: glowSize,
            left: orbX,
            top: orbY,
            translateX: "-50%",
            translateY: "-50%",
            opacity: orbShown,
            filter: `blur(${glowBlur}px)`,
            background: `linear-gradient(${glowAngle}deg, ${glowFrom}, ${glowTo})`,
            mixBlendMode: dark ? "screen" : "multiply",
          }}
        />
      )}
      <div className="relative z-10">{children}</div>
    </motion.div>
  );
}
