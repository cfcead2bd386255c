// The last word before a task drafted from a chat message is stored in the cloud: exactly what will be kept.

import type { TaskDraft } from "@/engine/tasks/task-draft";
import { scheduleLabel } from "@/engine/tasks/scheduled-tasks";
import { Button } from "@/kit/button";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/kit/dialog";
import { focusComposer } from "@/ui/composer/composer-focus";

export function ScheduleConfirmDialog({ draft, onCancel, onConfirm }: { draft: TaskDraft; onCancel(): void; onConfirm(): void }) {
  const rows: [string, string][] = [
    ["Title", draft.title],
    ["When", scheduleLabel({ schedule: JSON.stringify(draft.schedule) })],
    ["Instruction", draft.instruction],
  ];
  return (
    <Dialog open onOpenChange={(open) => !open && onCancel()}>
      <DialogContent
        data-slot="schedule-confirm-dialog"
        // No button opened the dialog for the focus to go back to: the message that asked for the task came
        // from the message box, so the next key goes there (where a confirmed task leads away, there is none).
        onCloseAutoFocus={(event) => {
          event.preventDefault();
          focusComposer();
        }}
      >
        <DialogHeader>
          <DialogTitle>Schedule this task?</DialogTitle>
          <DialogDescription>This is exactly what will be stored in the Morvo AI cloud, where the server can read it.</DialogDescription>
        </DialogHeader>
        <dl className="grid grid-cols-[6rem_1fr] gap-x-3 gap-y-2 text-sm">
          {rows.map(([label, value]) => (
            <div key={label} className="contents" data-slot="schedule-row">
              <dt className="text-muted-foreground">{label}</dt>
              <dd className="break-words whitespace-pre-wrap select-text">{value}</dd>
            </div>
          ))}
        </dl>
        {draft.watch && <p className="text-sm text-muted-foreground">It checks quietly and tells you only when it's true, then pauses this task.</p>}
        <DialogFooter>
          <Button variant="outline" onClick={onCancel}>
            Cancel
          </Button>
          <Button onClick={onConfirm}>Schedule</Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
