import { ChevronDownIcon, GlobeIcon } from "lucide-react";
import type { ToolStep } from "@/records/agent-types";
import { hostLabel } from "@/engine/tools/activity-labels";
import { collectSources } from "@/engine/tools/sources";
import { Source, Sources, SourcesContent, SourcesTrigger } from "@/kit/sources";

/** The web pages a finished reply drew on. */
export function SourcesList({ steps }: { steps: ToolStep[] }) {
  const sources = collectSources(steps);
  if (sources.length === 0) return null;
  return (
    <Sources className="mb-0">
      <SourcesTrigger count={sources.length}>
        <span className="font-medium">
          Used {sources.length} {sources.length === 1 ? "source" : "sources"}
        </span>
        <ChevronDownIcon aria-hidden className="size-4 transition-transform group-data-[state=open]:rotate-180" />
      </SourcesTrigger>
      <SourcesContent>
        {sources.map((source) => (
          <Source key={source.url} href={source.url} className="group/source max-w-xl text-foreground">
            <GlobeIcon aria-hidden className="size-4 shrink-0 text-muted-foreground" />
            <span className="min-w-0 truncate group-hover/source:underline">{source.title}</span>
            <span className="shrink-0 text-muted-foreground">{hostLabel(source.url)}</span>
          </Source>
        ))}
      </SourcesContent>
    </Sources>
  );
}
