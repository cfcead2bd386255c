// The "…" button of a row or card: hidden until its row is hovered or focused or its menu is open.

import { EllipsisIcon } from "lucide-react";
import type { ComponentProps } from "react";
import { mergeClassNames } from "@/kit/utils";

export function OptionsButton({ label, className, ...props }: ComponentProps<"button"> & { label: string }) {
  return (
    <button
      type="button"
      aria-label={label}
      className={mergeClassNames(
        "flex size-7 items-center justify-center rounded-md opacity-0 outline-none hover:bg-background focus-visible:opacity-100 focus-visible:ring-[3px] focus-visible:ring-ring/50",
        "group-hover:opacity-100 group-focus-within:opacity-100 group-data-[menu-open]:opacity-100 data-[state=open]:opacity-100",
        className,
      )}
      {...props}
    >
      <EllipsisIcon className="size-4" />
    </button>
  );
}
