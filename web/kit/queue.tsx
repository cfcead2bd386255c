import type { ComponentProps, ReactNode } from "react";
import { ChevronDownIcon } from "lucide-react";
import { Button } from "./button";
import { Collapsible, CollapsibleContent, CollapsibleTrigger } from "./collapsible";
import { ScrollArea } from "./scroll-area";
import { mergeClassNames } from "./utils";

/** A bordered panel of waiting items (messages typed while a reply streams). */
export function Queue({ className, ...props }: ComponentProps<"div">) {
  return (
    <div
      data-slot="queue"
      className={mergeClassNames("flex flex-col gap-2 rounded-xl border border-border bg-background px-3 pt-2 pb-2 shadow-xs", className)}
      {...props}
    />
  );
}

export function QueueSection({ defaultOpen = true, className, ...props }: ComponentProps<typeof Collapsible>) {
  return <Collapsible data-slot="queue-section" defaultOpen={defaultOpen} className={className} {...props} />;
}

export function QueueSectionTrigger({ className, ...props }: ComponentProps<typeof CollapsibleTrigger>) {
  return (
    <CollapsibleTrigger
      data-slot="queue-section-trigger"
      className={mergeClassNames(
        "group flex w-full items-center justify-between rounded-md bg-muted/40 px-3 py-2 text-left text-sm font-medium text-muted-foreground transition-colors hover:bg-muted",
        className,
      )}
      {...props}
    />
  );
}

export function QueueSectionLabel({
  count,
  label,
  icon,
  className,
  ...props
}: ComponentProps<"span"> & { count?: number; label: ReactNode; icon?: ReactNode }) {
  return (
    <span data-slot="queue-section-label" className={mergeClassNames("flex items-center gap-2", className)} {...props}>
      <ChevronDownIcon className="size-4 transition-transform group-data-[state=closed]:-rotate-90" />
      {icon}
      <span>
        {count} {label}
      </span>
    </span>
  );
}

export function QueueSectionContent({ className, ...props }: ComponentProps<typeof CollapsibleContent>) {
  return <CollapsibleContent data-slot="queue-section-content" className={className} {...props} />;
}

export function QueueList({ children, className, ...props }: ComponentProps<typeof ScrollArea>) {
  return (
    <ScrollArea
      className={mergeClassNames("mt-2 -mb-1 [&>[data-slot=scroll-area-viewport]]:max-h-40", className)}
      {...props}
    >
      <ul data-slot="queue-list" className="pr-4">
        {children}
      </ul>
    </ScrollArea>
  );
}

export function QueueItem({ className, ...props }: ComponentProps<"li">) {
  return (
    <li
      data-slot="queue-item"
      className={mergeClassNames(
        "group flex flex-col gap-1 rounded-md px-3 py-1 text-sm transition-colors hover:bg-muted",
        className,
      )}
      {...props}
    />
  );
}

export function QueueItemIndicator({ completed = false, className, ...props }: ComponentProps<"span"> & { completed?: boolean }) {
  return (
    <span
      data-slot="queue-item-indicator"
      className={mergeClassNames(
        "mt-0.5 inline-block size-2.5 shrink-0 rounded-full border",
        completed ? "border-muted-foreground/20 bg-muted-foreground/10" : "border-muted-foreground/50",
        className,
      )}
      {...props}
    />
  );
}

export function QueueItemContent({ completed = false, className, ...props }: ComponentProps<"span"> & { completed?: boolean }) {
  return (
    <span
      data-slot="queue-item-content"
      className={mergeClassNames(
        "line-clamp-1 grow break-words",
        completed ? "text-muted-foreground/50 line-through" : "text-muted-foreground",
        className,
      )}
      {...props}
    />
  );
}

export function QueueItemActions({ className, ...props }: ComponentProps<"div">) {
  return <div data-slot="queue-item-actions" className={mergeClassNames("flex gap-1", className)} {...props} />;
}

export function QueueItemAction({ className, ...props }: Omit<ComponentProps<typeof Button>, "variant" | "size">) {
  return (
    <Button
      type="button"
      size="icon"
      variant="ghost"
      className={mergeClassNames(
        "size-auto rounded p-1 text-muted-foreground opacity-0 transition-opacity group-hover:opacity-100 group-focus-within:opacity-100 hover:bg-muted-foreground/10 hover:text-foreground",
        className,
      )}
      {...props}
    />
  );
}
