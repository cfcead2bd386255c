import type { ComponentProps, CSSProperties } from "react";
import { mergeClassNames } from "./utils";

/** Muted text that a light band sweeps across; the band's width defaults to 100 px. */
export function ShinyText({
  className,
  shimmerWidth = 100,
  style,
  ...props
}: ComponentProps<"span"> & { shimmerWidth?: number }) {
  return (
    <span
      data-slot="shiny-text"
      style={{ "--shiny-width": `${shimmerWidth}px`, ...style } as CSSProperties}
      className={mergeClassNames("shiny-text text-muted-foreground", className)}
      {...props}
    />
  );
}
