import type { ComponentProps, CSSProperties } from "react";
import { mergeClassNames } from "./utils";

/**
 * Muted text with a band of the background colour sweeping across it once every 2 s, for a status that is
 * still changing. The band's half-width grows with the text (2 px per character), so long and short lines
 * sweep at a similar pace.
 */
export function Shimmer({
  children,
  className,
  style,
  ...props
}: Omit<ComponentProps<"span">, "children"> & { children: string }) {
  return (
    <span
      data-slot="shimmer"
      style={{ "--shimmer-spread": `${children.length * 2}px`, ...style } as CSSProperties}
      className={mergeClassNames("text-shimmer", className)}
      {...props}
    >
      {children}
    </span>
  );
}
