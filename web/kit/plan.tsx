import { createContext, useContext, type ComponentProps } from "react";
import { ChevronsUpDownIcon } from "lucide-react";
import { Button } from "./button";
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from "./card";
import { Collapsible, CollapsibleContent, CollapsibleTrigger } from "./collapsible";
import { Shimmer } from "./shimmer";
import { mergeClassNames } from "./utils";

const PlanStreaming = createContext(false);

/** A collapsible card of the assistant's plan; `isStreaming` makes its title shimmer. */
export function Plan({
  className,
  isStreaming = false,
  children,
  ...props
}: ComponentProps<typeof Collapsible> & { isStreaming?: boolean }) {
  return (
    <PlanStreaming.Provider value={isStreaming}>
      <Collapsible asChild {...props}>
        <Card data-slot="plan" data-streaming={isStreaming || undefined} className={mergeClassNames("gap-2 py-3 shadow-none", className)}>
          {children}
        </Card>
      </Collapsible>
    </PlanStreaming.Provider>
  );
}

export function PlanHeader({ className, ...props }: ComponentProps<typeof CardHeader>) {
  return (
    <CardHeader
      data-slot="plan-header"
      className={mergeClassNames("flex items-start justify-between px-4", className)}
      {...props}
    />
  );
}

export function PlanTitle({ children, className, ...props }: Omit<ComponentProps<typeof CardTitle>, "children"> & { children: string }) {
  const streaming = useContext(PlanStreaming);
  return (
    <CardTitle data-slot="plan-title" className={className} {...props}>
      {streaming ? <Shimmer>{children}</Shimmer> : children}
    </CardTitle>
  );
}

export function PlanDescription({ className, ...props }: ComponentProps<typeof CardDescription>) {
  return <CardDescription data-slot="plan-description" className={mergeClassNames("text-balance", className)} {...props} />;
}

export function PlanContent({ className, ...props }: ComponentProps<typeof CardContent>) {
  return (
    <CollapsibleContent asChild>
      <CardContent data-slot="plan-content" className={mergeClassNames("px-4", className)} {...props} />
    </CollapsibleContent>
  );
}

export function PlanTrigger({ className, ...props }: ComponentProps<typeof CollapsibleTrigger>) {
  return (
    <CollapsibleTrigger asChild>
      <Button data-slot="plan-trigger" variant="ghost" size="icon" className={mergeClassNames("size-8", className)} {...props}>
        <ChevronsUpDownIcon className="size-4" />
        <span className="sr-only">Toggle plan</span>
      </Button>
    </CollapsibleTrigger>
  );
}
