// Every quick action, grouped by category.
import { groupShortcuts, type Shortcut } from "@/engine/prompts/shortcuts";
import { Button } from "@/kit/button";
import { Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from "@/kit/dialog";
import { ShortcutIcon } from "./shortcut-icon";

export function AllShortcutsDialog({ open, onOpenChange, onChoose }: { open: boolean; onOpenChange(open: boolean): void; onChoose(shortcut: Shortcut): void }) {
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent className="sm:max-w-xl">
        <DialogHeader>
          <DialogTitle>All shortcuts</DialogTitle>
          <DialogDescription>Ready-made prompts for everyday jobs.</DialogDescription>
        </DialogHeader>
        <div className="flex max-h-[60vh] flex-col gap-4 overflow-y-auto">
          {groupShortcuts().map(({ category, actions }) => (
            <section key={category} aria-label={category} className="flex flex-col gap-2">
              <h3 className="text-xs font-medium tracking-wide text-muted-foreground uppercase">{category}</h3>
              <div className="grid grid-cols-2 gap-2">
                {actions.map((action) => (
                  <Button key={action.id} variant="outline" className="justify-start" onClick={() => onChoose(action)}>
                    <ShortcutIcon icon={action.icon} />
                    {action.label}
                  </Button>
                ))}
              </div>
            </section>
          ))}
        </div>
      </DialogContent>
    </Dialog>
  );
}
