// Creating or editing a project, and creating a bot. The fields start over from the given project (or
// empty) at each opening.

import { useEffect, useState } from "react";
import type { BotOptions, Project } from "@/engine/prompts/projects";
import { Button } from "@/kit/button";
import { Dialog, DialogContent, DialogFooter, DialogHeader, DialogTitle } from "@/kit/dialog";
import { Input } from "@/kit/input";
import { Label } from "@/kit/label";
import { Textarea } from "@/kit/textarea";

export interface ProjectDialogProps {
  project?: Project | null;
  open: boolean;
  onOpenChange(open: boolean): void;
  onSave?(name: string, description: string): void;
  bot?: boolean;
  onSaveBot?(name: string, options: BotOptions): void;
}

export function ProjectDialog({ project, open, onOpenChange, onSave, bot = false, onSaveBot }: ProjectDialogProps) {
  const [emoji, setEmoji] = useState("");
  const [name, setName] = useState("");
  const [about, setAbout] = useState("");
  useEffect(() => {
    if (!open) return;
    setEmoji(project?.emoji ?? "");
    setName(project?.name ?? "");
    setAbout(project?.description ?? "");
  }, [open, project]);

  const title = bot ? "Create a bot" : project ? "Edit project" : "Create a project";
  const submit = bot ? "Create bot" : project ? "Save" : "Create project";
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent>
        <form
          className="grid gap-4"
          onSubmit={(event) => {
            event.preventDefault();
            if (name.trim() === "") return;
            if (bot) onSaveBot?.(name.trim(), { emoji, instructions: about.trim() });
            else onSave?.(name.trim(), about.trim());
            onOpenChange(false);
          }}
        >
          <DialogHeader>
            <DialogTitle>{title}</DialogTitle>
          </DialogHeader>
          {bot && (
            <div className="grid gap-1.5">
              <Label htmlFor="project-emoji">Emoji (optional)</Label>
              <Input id="project-emoji" className="w-20" placeholder="🍳" value={emoji} onChange={(event) => setEmoji(event.target.value)} />
            </div>
          )}
          <div className="grid gap-1.5">
            <Label htmlFor="project-name">{bot ? "What is this bot called?" : "What are you working on?"}</Label>
            <Input id="project-name" autoFocus placeholder={bot ? "Name your bot" : "Name your project"} value={name} onChange={(event) => setName(event.target.value)} />
          </div>
          <div className="grid gap-1.5">
            <Label htmlFor="project-about">{bot ? "How should it behave?" : "What are you trying to achieve?"}</Label>
            <Textarea
              id="project-about"
              rows={4}
              placeholder={bot ? "Its role, tone, what it should and shouldn't do…" : "Describe your project, goals, subject, etc…"}
              value={about}
              onChange={(event) => setAbout(event.target.value)}
            />
          </div>
          <DialogFooter>
            <Button type="button" variant="outline" onClick={() => onOpenChange(false)}>
              Cancel
            </Button>
            <Button type="submit" disabled={name.trim() === ""}>
              {submit}
            </Button>
          </DialogFooter>
        </form>
      </DialogContent>
    </Dialog>
  );
}

export function DeleteProjectDialog({ project, onOpenChange, onConfirm }: { project: Project | null; onOpenChange(open: boolean): void; onConfirm(): void }) {
  return (
    <Dialog open={project !== null} onOpenChange={onOpenChange}>
      <DialogContent>
        <DialogHeader>
          <DialogTitle>{`Delete “${project?.name ?? ""}”?`}</DialogTitle>
          <p className="text-sm text-muted-foreground">Its files, instructions and memory are deleted. Its chats are kept and move to Chats.</p>
        </DialogHeader>
        <DialogFooter>
          <Button variant="outline" onClick={() => onOpenChange(false)}>
            Cancel
          </Button>
          <Button
            variant="destructive"
            onClick={() => {
              onConfirm();
              onOpenChange(false);
            }}
          >
            Delete
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
