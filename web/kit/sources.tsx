import type { ComponentProps } from "react";
import { BookIcon, ChevronDownIcon } from "lucide-react";
import { Collapsible, CollapsibleContent, CollapsibleTrigger } from "./collapsible";
import { openLinkFromClick } from "./external-link";
import { mergeClassNames } from "./utils";

export function Sources({ className, ...props }: ComponentProps<typeof Collapsible>) {
  return (
    <Collapsible data-slot="sources" className={mergeClassNames("not-prose mb-4 text-xs text-primary", className)} {...props} />
  );
}

export function SourcesTrigger({
  className,
  count,
  children,
  ...props
}: ComponentProps<typeof CollapsibleTrigger> & { count: number }) {
  return (
    <CollapsibleTrigger
      data-slot="sources-trigger"
      className={mergeClassNames("group flex cursor-pointer items-center gap-2", className)}
      {...props}
    >
      {children ?? (
        <>
          <p className="font-medium">Used {count} sources</p>
          <ChevronDownIcon className="size-4 transition-transform group-data-[state=open]:rotate-180" />
        </>
      )}
    </CollapsibleTrigger>
  );
}

export function SourcesContent({ className, ...props }: ComponentProps<typeof CollapsibleContent>) {
  return (
    <CollapsibleContent
      data-slot="sources-content"
      className={mergeClassNames(
        "mt-3 flex w-fit flex-col gap-2 outline-none data-[state=closed]:animate-out data-[state=closed]:fade-out-0 data-[state=closed]:slide-out-to-top-2 data-[state=open]:animate-in data-[state=open]:slide-in-from-top-2",
        className,
      )}
      {...props}
    />
  );
}

/** One source: a link that opens in the user's browser without telling the site where it came from. */
export function Source({ href, title, children, onClick, className, ...props }: ComponentProps<"a">) {
  return (
    <a
      data-slot="source"
      className={mergeClassNames("flex items-center gap-2", className)}
      href={href}
      rel="noreferrer"
      target="_blank"
      onClick={(event) => {
        onClick?.(event);
        if (!event.defaultPrevented && href) openLinkFromClick(event, href);
      }}
      {...props}
    >
      {children ?? (
        <>
          <BookIcon className="size-4 shrink-0" />
          <span className="block font-medium">{title}</span>
        </>
      )}
    </a>
  );
}
