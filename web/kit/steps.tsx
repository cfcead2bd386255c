import type { ComponentProps, ReactNode } from "react";
import { ChevronDownIcon, SearchIcon } from "lucide-react";
import { Collapsible, CollapsibleContent, CollapsibleTrigger } from "./collapsible";
import { mergeClassNames } from "./utils";

/** The steps of a reply: a collapsible list, closed unless `defaultOpen`. */
export function Steps({ defaultOpen = false, className, ...props }: ComponentProps<typeof Collapsible>) {
  return (
    <Collapsible
      data-slot="steps"
      defaultOpen={defaultOpen}
      className={mergeClassNames("not-prose", className)}
      {...props}
    />
  );
}

export function StepsTrigger({
  children,
  className,
  title,
  ...props
}: Omit<ComponentProps<typeof CollapsibleTrigger>, "title"> & { title?: ReactNode }) {
  return (
    <CollapsibleTrigger
      data-slot="steps-trigger"
      className={mergeClassNames(
        "group flex w-full min-w-0 cursor-pointer items-center gap-2 text-sm text-muted-foreground transition-colors hover:text-foreground",
        className,
      )}
      {...props}
    >
      {children ?? (
        <>
          <SearchIcon className="size-4 shrink-0" />
          <span className="min-w-0 truncate text-left">{title}</span>
          <ChevronDownIcon className="size-4 shrink-0 transition-transform group-data-[state=open]:rotate-180" />
        </>
      )}
    </CollapsibleTrigger>
  );
}

export function StepsContent({ children, className, ...props }: ComponentProps<typeof CollapsibleContent>) {
  return (
    <CollapsibleContent
      data-slot="steps-content"
      className={mergeClassNames(
        "text-popover-foreground outline-none data-[state=closed]:animate-out data-[state=closed]:fade-out-0 data-[state=closed]:slide-out-to-top-2 data-[state=open]:animate-in data-[state=open]:slide-in-from-top-2",
        className,
      )}
      {...props}
    >
      <div className="mt-4 space-y-2 border-l-2 border-muted pl-4">{children}</div>
    </CollapsibleContent>
  );
}

export function StepsItem({ className, ...props }: ComponentProps<"div">) {
  return (
    <div
      data-slot="steps-item"
      className={mergeClassNames("animate-in fade-in-0 slide-in-from-top-2 text-sm text-muted-foreground", className)}
      {...props}
    />
  );
}
