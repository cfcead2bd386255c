// Every chat, active or archived, with a search and a selection mode for archiving or deleting many at
// once. A search that hides selected chats also takes them out of the count and the bulk actions.

import { SearchIcon, XIcon } from "lucide-react";
import { useState } from "react";
import type { VuriController } from "@/engine/controller/controller";
import { Button } from "@/kit/button";
import { Checkbox } from "@/kit/checkbox";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/kit/dialog";
import { FilterButtons } from "./filter-buttons";
import { recentsEmptyText, shownRecents, visibleSelection, type RecentsFilter } from "./project-lists";
import { RecentChatRow } from "./recent-chat-row";

export interface RecentsViewProps {
  vuri: VuriController;
  onOpenChat(id: string): void;
  onNewChat(): void;
}

const FILTERS: readonly RecentsFilter[] = ["active", "archived"];

export function RecentsView({ vuri, onOpenChat, onNewChat }: RecentsViewProps) {
  const [filter, setFilter] = useState<RecentsFilter>("active");
  const [searching, setSearching] = useState(false);
  const [query, setQuery] = useState("");
  const [selecting, setSelecting] = useState(false);
  const [selected, setSelected] = useState<ReadonlySet<string>>(new Set());
  const [confirming, setConfirming] = useState(false);

  const shown = shownRecents(vuri.threads, filter, query);
  const chosen = visibleSelection(shown, selected);
  const allChosen = shown.length > 0 && chosen.length === shown.length;

  const leaveSelection = () => {
    setSelecting(false);
    setSelected(new Set());
  };
  const toggle = (id: string) =>
    setSelected((current) => {
      const next = new Set(current);
      if (!next.delete(id)) next.add(id);
      return next;
    });
  const closeSearch = () => {
    setQuery("");
    setSearching(false);
  };

  return (
    <div data-slot="recents-view" className="min-h-0 flex-1 overflow-y-auto">
      <div className="mx-auto grid max-w-[48rem] gap-4 px-4 py-6">
        <div className="flex flex-wrap items-center gap-2">
          <h1 className="mr-auto text-xl font-semibold">Recents</h1>
          <Button variant="ghost" size="icon" aria-label="Search chats" onClick={() => setSearching(true)}>
            <SearchIcon />
          </Button>
          <Button variant="outline" aria-pressed={selecting} onClick={() => (selecting ? leaveSelection() : setSelecting(true))}>
            {selecting ? "Done" : "Select"}
          </Button>
          <Button onClick={onNewChat}>New chat</Button>
        </div>
        <FilterButtons
          filters={FILTERS}
          value={filter}
          onChange={(next) => {
            setFilter(next);
            leaveSelection();
          }}
        />
        {searching && (
          <div className="flex items-center gap-2">
            <input
              autoFocus
              aria-label="Search chats"
              placeholder="Search chats"
              value={query}
              onChange={(event) => setQuery(event.target.value)}
              onKeyDown={(event) => event.key === "Escape" && closeSearch()}
              className="h-9 min-w-0 flex-1 rounded-md border bg-transparent px-3 text-sm outline-none focus-visible:ring-[3px] focus-visible:ring-ring/50"
            />
            <Button variant="ghost" size="icon" aria-label="Close search" onClick={closeSearch}>
              <XIcon />
            </Button>
          </div>
        )}
        {selecting && (
          <div role="toolbar" aria-label="Selection" className="flex flex-wrap items-center gap-2 rounded-lg border px-3 py-2 text-sm">
            <Checkbox
              aria-label="Select all"
              checked={allChosen ? true : chosen.length > 0 ? "indeterminate" : false}
              onCheckedChange={() => setSelected(allChosen ? new Set() : new Set(shown.map((t) => t.id)))}
            />
            <span className="mr-auto">{chosen.length} selected</span>
            <Button
              variant="outline"
              size="sm"
              disabled={chosen.length === 0}
              onClick={() => {
                vuri.archiveThreads(chosen, filter === "active");
                leaveSelection();
              }}
            >
              {filter === "active" ? "Archive" : "Unarchive"}
            </Button>
            <Button variant="destructive" size="sm" disabled={chosen.length === 0} onClick={() => setConfirming(true)}>
              Delete
            </Button>
            <Button variant="ghost" size="sm" onClick={leaveSelection}>
              Cancel
            </Button>
          </div>
        )}
        {shown.length === 0 ? (
          <p className="py-8 text-center text-sm text-muted-foreground">{recentsEmptyText(filter, query)}</p>
        ) : (
          <ul aria-label="Chats" className="grid gap-0.5">
            {shown.map((thread) => (
              <RecentChatRow
                key={thread.id}
                thread={thread}
                vuri={vuri}
                selecting={selecting}
                selected={selected.has(thread.id)}
                onToggle={() => toggle(thread.id)}
                onOpen={() => onOpenChat(thread.id)}
                onSelectFromMenu={() => {
                  setSelecting(true);
                  setSelected(new Set([thread.id]));
                }}
              />
            ))}
          </ul>
        )}
      </div>
      <Dialog open={confirming} onOpenChange={setConfirming}>
        <DialogContent>
          <DialogHeader>
            <DialogTitle>{`Delete ${chosen.length} ${chosen.length === 1 ? "chat" : "chats"}?`}</DialogTitle>
            <DialogDescription>This can't be undone.</DialogDescription>
          </DialogHeader>
          <DialogFooter>
            <Button variant="outline" onClick={() => setConfirming(false)}>
              Cancel
            </Button>
            <Button
              variant="destructive"
              onClick={() => {
                vuri.deleteThreads(chosen);
                setConfirming(false);
                leaveSelection();
              }}
            >
              Delete
            </Button>
          </DialogFooter>
        </DialogContent>
      </Dialog>
    </div>
  );
}
