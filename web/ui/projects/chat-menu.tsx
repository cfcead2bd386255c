// The options of one chat, shared by the sidebar, a project's page and the recents list. Each item has a
// letter; pressing it while the menu is open chooses the item, and choosing closes the menu first.

import { ArchiveIcon, CheckIcon, FolderInputIcon, LinkIcon, PencilIcon, PinIcon, SquareCheckIcon, Trash2Icon } from "lucide-react";
import { useState, type KeyboardEvent, type ReactNode } from "react";
import { toast } from "sonner";
import { copyWhenReady } from "@/ui/thread/copy-when-ready";
import type { VuriController } from "@/engine/controller/controller";
import type { Thread } from "@/records/controller-types";
import { readyFeedback, type MaybeFeedback } from "@/ui/settings/feedback-operations";
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuSeparator,
  DropdownMenuShortcut,
  DropdownMenuSub,
  DropdownMenuSubContent,
  DropdownMenuSubTrigger,
  DropdownMenuTrigger,
} from "@/kit/dropdown-menu";
import { chatMenuKey, type ChatMenuAction } from "./chat-menu-keys";
import { moveTargets } from "./project-lists";
import { RenameChatDialog } from "./rename-chat-dialog";

export interface ChatMenuProps {
  thread: Thread;
  vuri: VuriController;
  trigger: ReactNode;
  onSelect?(): void;
  onOpenChange?(open: boolean): void;
  side?: "top" | "right" | "bottom" | "left";
  align?: "start" | "center" | "end";
}

export function ChatMenu({ thread, vuri, trigger, onSelect, onOpenChange, side = "bottom", align = "end" }: ChatMenuProps) {
  const [open, setOpenState] = useState(false);
  const [renaming, setRenaming] = useState(false);
  const feedback = readyFeedback(vuri as MaybeFeedback);
  const archived = thread.archived === true;
  const targets = moveTargets(vuri.projects, thread);
  const setOpen = (next: boolean) => {
    setOpenState(next);
    onOpenChange?.(next);
  };

  // Started inside the click: the clipboard takes the link that is still on its way, as a later write is refused.
  const share = async (link: Promise<string>) => {
    const [shared, copied] = await Promise.allSettled([link, copyWhenReady(link)]);
    const failure = shared.status === "rejected" ? shared.reason : copied.status === "rejected" ? copied.reason : null;
    if (failure === null) toast("Link copied", { description: "Anyone with it can read this whole chat. Stop sharing in Settings." });
    else toast.error("Couldn't share", { description: failure instanceof Error ? failure.message : String(failure) });
  };

  const run = (action: ChatMenuAction) => {
    setOpen(false);
    if (action === "select") onSelect?.();
    else if (action === "pin") vuri.setThreadPinned(thread.id, !thread.pinned);
    else if (action === "rename") setRenaming(true);
    else if (action === "share" && feedback) void share(feedback.shareThread(thread.id));
    else if (action === "archive") vuri.setThreadArchived(thread.id, !archived);
    else if (action === "delete") vuri.deleteThread(thread.id);
  };

  const onKeyDown = (event: KeyboardEvent) => {
    const action = chatMenuKey(event, { canSelect: onSelect !== undefined, archived, canShare: feedback !== null });
    if (!action) return;
    event.preventDefault();
    run(action);
  };

  return (
    <>
      <DropdownMenu open={open} onOpenChange={setOpen}>
        <DropdownMenuTrigger asChild>{trigger}</DropdownMenuTrigger>
        <DropdownMenuContent side={side} align={align} className="min-w-48" onKeyDown={onKeyDown}>
          {onSelect && (
            <>
              <DropdownMenuItem onSelect={() => run("select")}>
                <SquareCheckIcon />
                Select
                <DropdownMenuShortcut>S</DropdownMenuShortcut>
              </DropdownMenuItem>
              <DropdownMenuSeparator />
            </>
          )}
          {!archived && (
            <DropdownMenuItem onSelect={() => run("pin")}>
              <PinIcon />
              {thread.pinned ? "Unpin" : "Pin"}
              <DropdownMenuShortcut>P</DropdownMenuShortcut>
            </DropdownMenuItem>
          )}
          <DropdownMenuItem onSelect={() => run("rename")}>
            <PencilIcon />
            Rename
            <DropdownMenuShortcut>R</DropdownMenuShortcut>
          </DropdownMenuItem>
          {(targets.length > 0 || thread.projectId) && (
            <DropdownMenuSub>
              <DropdownMenuSubTrigger>
                <FolderInputIcon />
                {thread.projectId ? "Move to project" : "Add to project"}
              </DropdownMenuSubTrigger>
              <DropdownMenuSubContent>
                {targets.map((project) => (
                  <DropdownMenuItem
                    key={project.id}
                    onSelect={() => {
                      setOpen(false);
                      vuri.setChatProject(project.id, thread.id);
                    }}
                  >
                    <span className="flex size-4 items-center justify-center">{project.id === thread.projectId && <CheckIcon />}</span>
                    {project.emoji ? `${project.emoji} ${project.name}` : project.name}
                  </DropdownMenuItem>
                ))}
                {thread.projectId && (
                  <>
                    <DropdownMenuSeparator />
                    <DropdownMenuItem
                      onSelect={() => {
                        setOpen(false);
                        vuri.setChatProject(null, thread.id);
                      }}
                    >
                      Remove from project
                    </DropdownMenuItem>
                  </>
                )}
              </DropdownMenuSubContent>
            </DropdownMenuSub>
          )}
          {feedback && (
            <DropdownMenuItem onSelect={() => run("share")}>
              <LinkIcon />
              Share as a web page
              <DropdownMenuShortcut>W</DropdownMenuShortcut>
            </DropdownMenuItem>
          )}
          <DropdownMenuItem onSelect={() => run("archive")}>
            <ArchiveIcon />
            {archived ? "Unarchive" : "Archive"}
            <DropdownMenuShortcut>A</DropdownMenuShortcut>
          </DropdownMenuItem>
          <DropdownMenuSeparator />
          <DropdownMenuItem variant="destructive" onSelect={() => run("delete")}>
            <Trash2Icon />
            Delete
            <DropdownMenuShortcut>D</DropdownMenuShortcut>
          </DropdownMenuItem>
        </DropdownMenuContent>
      </DropdownMenu>
      <RenameChatDialog title={thread.title} open={renaming} onOpenChange={setRenaming} onSave={(title) => vuri.renameThread(thread.id, title)} />
    </>
  );
}
