// Moving a bot's task to the cloud sends a readable copy of the bot there; the user says what it carries.

import { useState } from "react";
import { Button } from "@/kit/button";
import { Checkbox } from "@/kit/checkbox";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/kit/dialog";
import { Label } from "@/kit/label";

export interface CopyFlags {
  memory: boolean;
  files: boolean;
}

export function RunInCloudDialog({ botName, onClose, onConfirm }: { botName: string | null; onClose(): void; onConfirm(flags: CopyFlags): Promise<void> }) {
  const [flags, setFlags] = useState<CopyFlags>({ memory: false, files: false });
  const [saving, setSaving] = useState(false);
  const confirm = async () => {
    setSaving(true);
    try {
      await onConfirm(flags);
    } finally {
      setSaving(false);
    }
  };
  return (
    <Dialog open onOpenChange={(open) => !open && !saving && onClose()}>
      <DialogContent showCloseButton={!saving} data-slot="run-in-cloud-dialog">
        <DialogHeader>
          <DialogTitle>{`Run ${botName ?? "this bot"} in the cloud?`}</DialogTitle>
          <DialogDescription>
            This sends a copy of the bot's name and instructions to the Morvo AI cloud, where the server can read it, so the task runs even when your devices are off. Switching back to your devices deletes that copy.
          </DialogDescription>
        </DialogHeader>
        <CopyBox id="cloud-memory" label="Also share this bot's memory" checked={flags.memory} onChange={(memory) => setFlags({ ...flags, memory })} />
        <CopyBox
          id="cloud-files"
          label="Also share this bot's files (newest first, up to about 20,000 characters)"
          checked={flags.files}
          onChange={(files) => setFlags({ ...flags, files })}
        />
        <DialogFooter>
          <Button variant="outline" disabled={saving} onClick={onClose}>
            Cancel
          </Button>
          <Button disabled={saving} onClick={() => void confirm()}>
            Run in the cloud
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

export function CopyBox({ id, label, checked, onChange, className }: { id: string; label: string; checked: boolean; onChange(on: boolean): void; className?: string }) {
  return (
    <div className={`flex items-start gap-2 ${className ?? ""}`}>
      <Checkbox id={id} checked={checked} onCheckedChange={(on) => onChange(on === true)} className="mt-0.5" />
      <Label htmlFor={id} className="leading-snug font-normal">
        {label}
      </Label>
    </div>
  );
}
