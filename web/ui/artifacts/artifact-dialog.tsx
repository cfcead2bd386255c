// One artifact opened: read it, edit it into a new version, restore an older one, export or delete it.
// Unsaved edits live only here. A refused save shows its reason in the footer as well as in the notice,
// which this screen does not show.

import { useState } from "react";
import { toast } from "sonner";
import type { VuriController } from "@/engine/controller/controller";
import { latestVersion, MAX_ARTIFACT_CHARS, MAX_ARTIFACT_TITLE_CHARS, validateArtifactInput, type Artifact } from "@/documents/artifacts";
import { downloadFile } from "@/documents/download";
import { EXPORT_FORMAT_LABELS, EXPORT_FORMATS, exportArtifact, type ExportFormat } from "@/documents/export";
import { Button } from "@/kit/button";
import { Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from "@/kit/dialog";
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger } from "@/kit/dropdown-menu";
import { Response } from "@/kit/response";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "@/kit/select";
import { WidgetFrame } from "@/ui/thread/widget-frame";
import { dialogState, shownVersion, versionAfterSave } from "./artifact-preview";

export interface ArtifactDialogProps {
  artifact: Artifact;
  vuri: VuriController;
  onClose(): void;
}

const refusal = (title: string, content: string): string | null => {
  try {
    validateArtifactInput(title, content);
    return null;
  } catch (error) {
    return error instanceof Error ? error.message : null;
  }
};

export function ArtifactDialog({ artifact, vuri, onClose }: ArtifactDialogProps) {
  const latest = latestVersion(artifact);
  const [selected, setSelected] = useState(latest.version);
  const [text, setText] = useState(latest.content);
  const [title, setTitle] = useState(artifact.title);
  const [mode, setMode] = useState<"edit" | "preview">(artifact.kind === "code" ? "edit" : "preview");
  const formats = EXPORT_FORMATS[artifact.kind];
  const [format, setFormat] = useState<ExportFormat>(formats[0]);
  const [confirmDelete, setConfirmDelete] = useState(false);
  const [refused, setRefused] = useState<string | null>(null);

  const shown = shownVersion(artifact, selected);
  const { older, saveLabel, saveDisabled } = dialogState(artifact, { selected, text, title });
  const versions = [...artifact.versions].reverse();

  const save = () => {
    const next = versionAfterSave(artifact, text);
    if (!vuri.saveArtifactVersion(artifact.id, text, title)) {
      setRefused(refusal(title, text));
      return;
    }
    setRefused(null);
    toast(older ? "Restored as a new version" : "Saved as a new version");
    setSelected(next);
  };

  const exportIt = () => {
    try {
      const result = exportArtifact({ title: title.trim() || artifact.title, kind: artifact.kind, content: text }, format);
      downloadFile(result.bytes, result.filename, result.mediaType);
    } catch {
      toast.error("That couldn't be exported. Try another format.");
    }
  };

  return (
    <Dialog open onOpenChange={(open) => !open && onClose()}>
      <DialogContent className="flex max-h-[90vh] flex-col sm:max-w-3xl" onOpenAutoFocus={(event) => event.preventDefault()}>
        <DialogHeader>
          <DialogTitle className="sr-only">{artifact.title}</DialogTitle>
          <DialogDescription className="sr-only">View, edit and export this artifact. Edits are saved as new versions.</DialogDescription>
          <input
            aria-label="Title"
            maxLength={MAX_ARTIFACT_TITLE_CHARS}
            value={title}
            onChange={(event) => setTitle(event.target.value)}
            className="w-full bg-transparent pr-8 text-lg font-semibold outline-none"
          />
        </DialogHeader>
        <div className="flex flex-wrap items-center gap-2">
          <DropdownMenu>
            <DropdownMenuTrigger asChild>
              <Button variant="outline" size="sm" aria-label="Version">
                {`Version ${shown.version}`}
              </Button>
            </DropdownMenuTrigger>
            <DropdownMenuContent align="start">
              {versions.map((v) => (
                <DropdownMenuItem
                  key={v.version}
                  onSelect={() => {
                    setSelected(v.version);
                    setText(v.content);
                  }}
                >
                  {v.version === latest.version ? `${v.version} · latest` : String(v.version)}
                </DropdownMenuItem>
              ))}
            </DropdownMenuContent>
          </DropdownMenu>
          {artifact.kind !== "code" && (
            <div role="group" aria-label="View" className="flex gap-1">
              {(["preview", "edit"] as const).map((value) => (
                <Button key={value} size="sm" variant={mode === value ? "secondary" : "ghost"} aria-pressed={mode === value} onClick={() => setMode(value)}>
                  {value === "preview" ? "Preview" : artifact.kind === "html" ? "Source" : "Edit"}
                </Button>
              ))}
            </div>
          )}
          <div className="ml-auto flex gap-2">
            <Select value={format} onValueChange={(value) => setFormat(value as ExportFormat)}>
              <SelectTrigger size="sm" aria-label="Export format">
                <SelectValue />
              </SelectTrigger>
              <SelectContent>
                {formats.map((f) => (
                  <SelectItem key={f} value={f}>
                    {EXPORT_FORMAT_LABELS[f]}
                  </SelectItem>
                ))}
              </SelectContent>
            </Select>
            <Button size="sm" variant="outline" onClick={exportIt}>
              Export
            </Button>
          </div>
        </div>
        <div className="min-h-0 flex-1 overflow-y-auto">
          {mode === "edit" ? (
            <textarea
              aria-label="Artifact content"
              maxLength={MAX_ARTIFACT_CHARS}
              spellCheck={false}
              value={text}
              onChange={(event) => setText(event.target.value)}
              className="min-h-80 w-full rounded-md border bg-transparent p-3 font-mono text-sm outline-none focus-visible:ring-[3px] focus-visible:ring-ring/50"
            />
          ) : artifact.kind === "html" ? (
            <WidgetFrame bare title={title.trim() || artifact.title} html={text} />
          ) : (
            <Response>{text}</Response>
          )}
        </div>
        <div data-slot="artifact-footer" className="flex flex-wrap items-center gap-2 border-t pt-3">
          {confirmDelete ? (
            <>
              <span className="text-sm">Delete this artifact and all its versions?</span>
              <Button
                size="sm"
                variant="destructive"
                onClick={() => {
                  vuri.deleteArtifact(artifact.id);
                  onClose();
                }}
              >
                Delete
              </Button>
              <Button size="sm" variant="outline" onClick={() => setConfirmDelete(false)}>
                Cancel
              </Button>
            </>
          ) : (
            <Button size="sm" variant="ghost" onClick={() => setConfirmDelete(true)}>
              Delete
            </Button>
          )}
          {refused !== null && (
            <p role="alert" className="text-sm text-destructive">
              {refused}
            </p>
          )}
          <Button size="sm" className="ml-auto" disabled={saveDisabled} onClick={save}>
            {saveLabel}
          </Button>
        </div>
      </DialogContent>
    </Dialog>
  );
}
