import type { ComponentType } from "react";
import { mergeClassNames } from "@/kit/utils";

/** An icon that carries meaning, so assistive technology reads its name. */
export function NamedIcon({
  icon: Icon,
  label,
  className,
}: {
  icon: ComponentType<{ className?: string; "aria-hidden"?: boolean }>;
  label: string;
  className?: string;
}) {
  return (
    <span role="img" aria-label={label} title={label} className="inline-flex shrink-0">
      <Icon aria-hidden className={mergeClassNames("size-4", className)} />
    </span>
  );
}
