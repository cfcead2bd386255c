import type { WidgetFrameProps } from "./thread-slot-types";

/** Until widgets can run in their sandbox, a widget shows as a box with its title; its HTML never runs. */
export function CaptionedWidgetBox({ title }: WidgetFrameProps) {
  return (
    <figure aria-label={title} className="rounded-xl border bg-card px-4 py-3 text-sm">
      <figcaption className="truncate font-medium">{title}</figcaption>
    </figure>
  );
}
