// The facts kept for one project, and whether its chats also use the account's memory.

import { BrainIcon } from "lucide-react";
import { useState } from "react";
import type { VuriController } from "@/engine/controller/controller";
import { accountFacts, projectFacts, type Project } from "@/engine/prompts/projects";
import { Button } from "@/kit/button";
import { Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from "@/kit/dialog";
import { Switch } from "@/kit/switch";
import { AddFactForm, FactRow, factEdits } from "@/ui/settings/fact-list";

export interface ProjectMemoryDialogProps {
  project: Project;
  vuri: VuriController;
  open: boolean;
  onOpenChange(open: boolean): void;
  onOpenAccountMemory(): void;
}

export function ProjectMemoryDialog({ project, vuri, open, onOpenChange, onOpenAccountMemory }: ProjectMemoryDialogProps) {
  const [draft, setDraft] = useState("");
  const facts = projectFacts(vuri.memory, project.id);
  const edits = factEdits(vuri.setMemory, project.id);
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent>
        <DialogHeader>
          <DialogTitle>Project memory</DialogTitle>
          <DialogDescription>{`Only chats in ${project.name} use these.`}</DialogDescription>
        </DialogHeader>
        {facts.length === 0 ? (
          <div className="flex flex-col items-center gap-1 py-6 text-center">
            <BrainIcon className="size-5 text-muted-foreground" />
            <p className="text-sm font-medium">No memory yet</p>
            <p className="text-xs text-muted-foreground">Project memory will show here after a few chats.</p>
          </div>
        ) : (
          <ul aria-label="Project facts" className="max-h-64 divide-y overflow-y-auto rounded-lg border">
            {facts.map((fact) => (
              <FactRow key={fact.id} fact={fact} onChange={edits.change} onRemove={() => edits.remove(fact.id)} removeLabel="Forget fact" />
            ))}
          </ul>
        )}
        <AddFactForm placeholder={`Something to remember in ${project.name}`} label={`Something to remember in ${project.name}`} text={draft} setText={setDraft} onAdd={edits.add} />
        <div className="flex items-start gap-3 rounded-lg border p-3">
          <div className="grid flex-1 gap-1">
            <p className="text-sm font-medium">Use account memory</p>
            <p className="text-xs text-muted-foreground">
              Use what the assistant remembers from your chats outside of projects here too. Facts saved in this project never leave it.
            </p>
            <Button variant="link" className="h-auto justify-self-start p-0" onClick={onOpenAccountMemory}>
              {`View account memory (${accountFacts(vuri.memory).length})`}
            </Button>
          </div>
          <Switch
            aria-label="Use account memory"
            checked={project.useAccountMemory}
            onCheckedChange={(useAccountMemory) => vuri.updateProject(project.id, { useAccountMemory })}
          />
        </div>
      </DialogContent>
    </Dialog>
  );
}
