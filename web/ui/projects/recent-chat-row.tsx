// One chat in the recents list: opens it, or toggles its selection in selection mode. The date gives way to
// the options button while the row is hovered or focused or its menu is open.

import { PinIcon } from "lucide-react";
import { useState } from "react";
import type { VuriController } from "@/engine/controller/controller";
import type { Thread } from "@/records/controller-types";
import { Checkbox } from "@/kit/checkbox";
import { formatRelativeDate, mergeClassNames } from "@/kit/utils";
import { ChatMenu } from "./chat-menu";
import { OptionsButton } from "./options-button";

export interface RecentChatRowProps {
  thread: Thread;
  vuri: VuriController;
  selecting: boolean;
  selected: boolean;
  onToggle(): void;
  onOpen(): void;
  /** The menu's "Select": selection mode with this chat selected. */
  onSelectFromMenu(): void;
}

export function RecentChatRow({ thread, vuri, selecting, selected, onToggle, onOpen, onSelectFromMenu }: RecentChatRowProps) {
  const [menuOpen, setMenuOpen] = useState(false);
  const activate = selecting ? onToggle : onOpen;
  return (
    <li
      data-slot="recent-chat"
      data-menu-open={menuOpen || undefined}
      tabIndex={0}
      onClick={activate}
      onKeyDown={(event) => {
        if (event.target !== event.currentTarget || (event.key !== "Enter" && event.key !== " ")) return;
        event.preventDefault();
        activate();
      }}
      className="group relative flex cursor-pointer items-center gap-3 rounded-lg px-3 py-2.5 text-sm outline-none hover:bg-accent focus-visible:ring-[3px] focus-visible:ring-ring/50"
    >
      {selecting && <Checkbox aria-label={`Select ${thread.title}`} checked={selected} onClick={(event) => event.stopPropagation()} onCheckedChange={onToggle} />}
      {thread.pinned && <PinIcon aria-label="Pinned" className="size-3.5 shrink-0 text-muted-foreground" />}
      <span className="min-w-0 flex-1 truncate">{thread.title}</span>
      <span
        className={mergeClassNames(
          "shrink-0 text-xs text-muted-foreground transition-opacity",
          !selecting && "group-hover:opacity-0 group-focus-within:opacity-0 group-data-[menu-open]:opacity-0",
        )}
      >
        {formatRelativeDate(thread.updatedAt)}
      </span>
      {!selecting && (
        <span className="absolute right-2" onClick={(event) => event.stopPropagation()} onKeyDown={(event) => event.stopPropagation()}>
          <ChatMenu
            thread={thread}
            vuri={vuri}
            onSelect={onSelectFromMenu}
            onOpenChange={setMenuOpen}
            trigger={
              <OptionsButton label={`Options for ${thread.title}`} />
            }
          />
        </span>
      )}
    </li>
  );
}
