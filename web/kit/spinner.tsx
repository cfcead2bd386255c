import type { ComponentProps } from "react";
import { Loader2Icon } from "lucide-react";
import { mergeClassNames } from "./utils";

export function Spinner({ className, ...props }: ComponentProps<"svg">) {
  return (
    <Loader2Icon role="status" aria-label="Loading" className={mergeClassNames("size-4 animate-spin", className)} {...props} />
  );
}
