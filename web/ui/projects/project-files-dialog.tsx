// The project's files, newest first: remove one, choose files from disk or paste a text.

import { FileIcon, PlusIcon, XIcon } from "lucide-react";
import { useRef } from "react";
import { toast } from "sonner";
import type { VuriController } from "@/engine/controller/controller";
import { projectFilesOf, type Project } from "@/engine/prompts/projects";
import { MAX_PROJECT_FILE_BYTES, projectFilesOverBudget } from "@/engine/prompts/project-context";
import { projectContextBudget } from "@/models/routing";
import { Button } from "@/kit/button";
import { Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from "@/kit/dialog";
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger } from "@/kit/dropdown-menu";
import { useProjectServices } from "./project-services";
import { onThisComputer } from "@/kit/platform-words";

export interface ProjectFilesDialogProps {
  project: Project;
  vuri: VuriController;
  open: boolean;
  onOpenChange(open: boolean): void;
  onAddText(): void;
}

export function ProjectFilesDialog({ project, vuri, open, onOpenChange, onAddText }: ProjectFilesDialogProps) {
  const { importProjectFiles, formatProjectFileSize } = useProjectServices();
  const picker = useRef<HTMLInputElement>(null);
  const files = projectFilesOf(vuri.projectFiles, project.id).sort((a, b) => b.createdAt - a.createdAt);
  const over = projectFilesOverBudget(files, projectContextBudget(vuri.device));

  const pick = async (list: FileList | null) => {
    if (!importProjectFiles || !list || list.length === 0) return;
    const { added, skipped, cut } = await importProjectFiles([...list]);
    for (const file of added) vuri.addProjectFile(project.id, file);
    if (skipped.length > 0) {
      toast.error(`Couldn't add ${skipped.join(", ")}`, {
        description: onThisComputer("Projects on the Mac take text files: text, markdown, CSV, JSON and code. Add PDFs and photos from the iPhone."),
      });
    }
    if (cut.length > 0 && formatProjectFileSize) toast(`Kept the first ${formatProjectFileSize(MAX_PROJECT_FILE_BYTES)} of ${cut.join(", ")}`);
  };

  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent>
        <DialogHeader>
          <DialogTitle>Files</DialogTitle>
          <DialogDescription>
            {over ? "Only part of these files fits in an on-device chat. Newer files come first." : `Every chat in ${project.name} can read these.`}
          </DialogDescription>
        </DialogHeader>
        {files.length === 0 ? (
          <div className="flex flex-col items-center gap-1 py-6 text-center">
            <FileIcon className="size-5 text-muted-foreground" />
            <p className="text-sm font-medium">No files yet</p>
            <p className="text-xs text-muted-foreground">{`Add files to use in ${project.name}`}</p>
          </div>
        ) : (
          <ul aria-label="Project files" className="max-h-72 divide-y overflow-y-auto rounded-lg border">
            {files.map((file) => (
              <li key={file.id} className="flex items-center gap-2 px-3 py-2 text-sm">
                <FileIcon className="size-4 shrink-0 text-muted-foreground" />
                <span className="min-w-0 flex-1 truncate">{file.name}</span>
                {formatProjectFileSize && <span className="text-xs text-muted-foreground">{formatProjectFileSize(file.bytes)}</span>}
                <Button variant="ghost" size="icon" aria-label={`Remove ${file.name}`} onClick={() => vuri.removeProjectFile(file.id)}>
                  <XIcon />
                </Button>
              </li>
            ))}
          </ul>
        )}
        <input
          ref={picker}
          type="file"
          multiple
          hidden
          onChange={(event) => {
            const input = event.currentTarget;
            void pick(input.files).finally(() => {
              // Reset so that picking the same file again fires a change.
              input.value = "";
            });
          }}
        />
        <DropdownMenu>
          <DropdownMenuTrigger asChild>
            <Button variant="outline" className="justify-self-start">
              <PlusIcon /> Add files
            </Button>
          </DropdownMenuTrigger>
          <DropdownMenuContent align="start">
            {importProjectFiles && <DropdownMenuItem onSelect={() => picker.current?.click()}>Choose File</DropdownMenuItem>}
            <DropdownMenuItem onSelect={onAddText}>Add Text</DropdownMenuItem>
          </DropdownMenuContent>
        </DropdownMenu>
      </DialogContent>
    </Dialog>
  );
}
