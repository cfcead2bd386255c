// Content that eases into place: from a little off its spot, transparent and blurred, to sharp and still.

import { motion, type Variants } from "motion/react";
import type { ReactNode } from "react";

export type FadeDirection = "down" | "up" | "left" | "right";

export interface FadeInProps {
  duration?: number;
  delay?: number;
  offset?: number;
  direction?: FadeDirection;
  inView?: boolean;
  inViewMargin?: string;
  blur?: string;
  variant?: Variants;
  className?: string;
  children?: ReactNode;
}

/** Where the content starts: against the direction it moves in. */
export function fadeStart(direction: FadeDirection, offset: number): { x: number; y: number } {
  switch (direction) {
    case "down":
      return { x: 0, y: -offset };
    case "up":
      return { x: 0, y: offset };
    case "right":
      return { x: -offset, y: 0 };
    case "left":
      return { x: offset, y: 0 };
  }
}

export function FadeIn({
  duration = 0.4,
  delay = 0,
  offset = 6,
  direction = "down",
  inView = false,
  inViewMargin = "-50px",
  blur = "6px",
  variant,
  className,
  children,
}: FadeInProps) {
  const variants: Variants = variant ?? {
    hidden: { ...fadeStart(direction, offset), opacity: 0, filter: `blur(${blur})` },
    visible: { x: 0, y: 0, opacity: 1, filter: "blur(0px)" },
  };
  const transition = { delay: 0.04 + delay, duration, ease: "easeOut" as const };
  return inView ? (
    <motion.div initial="hidden" exit="hidden" whileInView="visible" viewport={{ once: true, margin: inViewMargin as `${number}px` }} variants={variants} transition={transition} className={className}>
      {children}
    </motion.div>
  ) : (
    <motion.div initial="hidden" exit="hidden" animate="visible" variants={variants} transition={transition} className={className}>
      {children}
    </motion.div>
  );
}
