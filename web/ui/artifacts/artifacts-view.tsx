// The "Artifacts" screen: every kept answer and widget as a card, newest change first; a card opens its
// dialog. The opened artifact is looked up on every render, so its dialog closes by itself once it is gone.

import { CodeIcon, FileTextIcon, LayoutGridIcon, SparklesIcon } from "lucide-react";
import { useState } from "react";
import type { VuriController } from "@/engine/controller/controller";
import { ARTIFACT_KIND_LABELS, latestVersion, sortArtifacts, type ArtifactKind } from "@/documents/artifacts";
import { formatRelativeDate } from "@/kit/utils";
import { ArtifactDialog } from "./artifact-dialog";
import { artifactPreviewText } from "./artifact-preview";

export const KIND_ICONS: Record<ArtifactKind, typeof FileTextIcon> = { markdown: FileTextIcon, html: LayoutGridIcon, code: CodeIcon };

export function ArtifactsView({ vuri }: { vuri: VuriController }) {
  const [openId, setOpenId] = useState<string | null>(null);
  const opened = openId === null ? null : (vuri.artifacts.find((a) => a.id === openId) ?? null);
  const artifacts = sortArtifacts(vuri.artifacts);
  return (
    <div data-slot="artifacts-view" className="min-h-0 flex-1 overflow-y-auto">
      <div className="mx-auto grid max-w-[56rem] gap-4 px-4 py-6">
        <div className="grid gap-1">
          <h1 className="text-xl font-semibold">Artifacts</h1>
          <p className="text-sm text-muted-foreground">
            Answers and widgets worth keeping. Each edit is saved as a new version, and documents export to PDF, Word, Excel and Slides. Stored on this
            device and synced end to end encrypted.
          </p>
        </div>
        {artifacts.length === 0 ? (
          <div className="flex flex-col items-center gap-2 rounded-xl border py-12 text-center">
            <SparklesIcon className="size-6 text-muted-foreground" />
            <p className="font-medium">Nothing kept yet</p>
            <p className="text-sm text-muted-foreground">Choose “Save to Artifacts” under a reply, or on a widget, to keep it here.</p>
          </div>
        ) : (
          <div className="grid gap-3 sm:grid-cols-2">
            {artifacts.map((artifact) => {
              const latest = latestVersion(artifact);
              const Icon = KIND_ICONS[artifact.kind];
              return (
                <button
                  key={artifact.id}
                  type="button"
                  data-slot="artifact-card"
                  onClick={() => setOpenId(artifact.id)}
                  className="grid gap-1 rounded-xl border bg-card p-4 text-left outline-none hover:bg-accent/50 focus-visible:ring-[3px] focus-visible:ring-ring/50"
                >
                  <span className="flex items-center gap-1.5 text-xs text-muted-foreground">
                    <Icon className="size-3.5" />
                    {ARTIFACT_KIND_LABELS[artifact.kind]}
                  </span>
                  <span className="line-clamp-2 font-medium">{artifact.title}</span>
                  <span className="line-clamp-2 text-sm text-muted-foreground">{artifactPreviewText(artifact.kind, latest.content)}</span>
                  <span className="text-xs text-muted-foreground">{`Version ${latest.version} · ${formatRelativeDate(artifact.updatedAt)}`}</span>
                </button>
              );
            })}
          </div>
        )}
      </div>
      {opened && <ArtifactDialog key={opened.id} artifact={opened} vuri={vuri} onClose={() => setOpenId(null)} />}
    </div>
  );
}
