// The project's instructions and a pasted text, each edited in a dialog of its own.

import { useEffect, useState } from "react";
import type { Project } from "@/engine/prompts/projects";
import { MAX_PROJECT_FILE_BYTES } from "@/engine/prompts/project-context";
import { Button } from "@/kit/button";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/kit/dialog";
import { Input } from "@/kit/input";
import { Label } from "@/kit/label";
import { Textarea } from "@/kit/textarea";
import { utf8Bytes } from "./project-lists";

interface DialogState {
  open: boolean;
  onOpenChange(open: boolean): void;
}

export function ProjectInstructionsDialog({ project, open, onOpenChange, onSave }: DialogState & { project: Project; onSave(instructions: string | undefined): void }) {
  const [text, setText] = useState("");
  useEffect(() => {
    if (open) setText(project.instructions ?? "");
  }, [open, project.instructions]);
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent>
        <DialogHeader>
          <DialogTitle>Instructions</DialogTitle>
          <DialogDescription>{`How the assistant should behave within ${project.name}.`}</DialogDescription>
        </DialogHeader>
        <Textarea
          autoFocus
          rows={10}
          className="max-h-72 overflow-y-auto"
          aria-label="Project instructions"
          placeholder="Use a professional tone, Use concise and simple wording, You are an expert in Astrophysics, etc."
          value={text}
          onChange={(event) => setText(event.target.value)}
        />
        <DialogFooter>
          <Button variant="outline" onClick={() => onOpenChange(false)}>
            Cancel
          </Button>
          <Button
            onClick={() => {
              onSave(text.trim() === "" ? undefined : text.trim());
              onOpenChange(false);
            }}
          >
            Save
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

export function AddProjectTextDialog({ open, onOpenChange, onAdd }: DialogState & { onAdd(file: { name: string; mediaType: string; text: string }): void }) {
  const [title, setTitle] = useState("");
  const [text, setText] = useState("");
  useEffect(() => {
    if (!open) return;
    setTitle("");
    setText("");
  }, [open]);
  const tooLong = utf8Bytes(text) > MAX_PROJECT_FILE_BYTES;
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent>
        <DialogHeader>
          <DialogTitle>Add text</DialogTitle>
        </DialogHeader>
        <div className="grid gap-1.5">
          <Label htmlFor="project-text-title">Title</Label>
          <Input id="project-text-title" autoFocus placeholder="Title" value={title} onChange={(event) => setTitle(event.target.value)} />
        </div>
        <div className="grid gap-1.5">
          <Label htmlFor="project-text">Text</Label>
          <Textarea id="project-text" rows={10} className="max-h-72 overflow-y-auto" placeholder="Paste or type text to use in this project" value={text} onChange={(event) => setText(event.target.value)} />
          {tooLong && <p className="text-sm text-destructive">Text in a project can be up to 200 KB.</p>}
        </div>
        <DialogFooter>
          <Button variant="outline" onClick={() => onOpenChange(false)}>
            Cancel
          </Button>
          <Button
            disabled={text.trim() === "" || tooLong}
            onClick={() => {
              onAdd({ name: title.trim() || "Pasted text", mediaType: "text/plain", text });
              onOpenChange(false);
            }}
          >
            Add text
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
