// Renaming a chat: the field starts from the title at each opening and is selected when focused.

import { useEffect, useState } from "react";
import { Button } from "@/kit/button";
import { Dialog, DialogContent, DialogFooter, DialogHeader, DialogTitle } from "@/kit/dialog";
import { Input } from "@/kit/input";
import { Label } from "@/kit/label";

export interface RenameChatDialogProps {
  title: string;
  open: boolean;
  onOpenChange(open: boolean): void;
  onSave(title: string): void;
}

export function RenameChatDialog({ title, open, onOpenChange, onSave }: RenameChatDialogProps) {
  const [text, setText] = useState(title);
  useEffect(() => {
    if (open) setText(title);
  }, [open, title]);
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent>
        <form
          className="grid gap-4"
          onSubmit={(event) => {
            event.preventDefault();
            if (text.trim() === "") return;
            onSave(text);
            onOpenChange(false);
          }}
        >
          <DialogHeader>
            <DialogTitle>Rename chat</DialogTitle>
          </DialogHeader>
          <div className="grid gap-1.5">
            <Label htmlFor="chat-name">Chat name</Label>
            <Input id="chat-name" autoFocus value={text} onFocus={(event) => event.currentTarget.select()} onChange={(event) => setText(event.target.value)} />
          </div>
          <DialogFooter>
            <Button type="button" variant="outline" onClick={() => onOpenChange(false)}>
              Cancel
            </Button>
            <Button type="submit" disabled={text.trim() === ""}>
              Save
            </Button>
          </DialogFooter>
        </form>
      </DialogContent>
    </Dialog>
  );
}
