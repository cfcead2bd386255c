import { WindIcon } from "lucide-react";
import { Tooltip, TooltipContent, TooltipTrigger } from "@/kit/tooltip";
import { mergeClassNames } from "@/kit/utils";

export const PRIVATE_TOGGLE_TEXT = {
  on: { name: "Leave private chat", tooltip: "Clears this private conversation." },
  off: { name: "Start private chat", tooltip: "Starts a chat that stays on this device and is not saved or synced." },
} as const;

export function PrivateToggle({ isPrivate, onToggle }: { isPrivate: boolean; onToggle(): void }) {
  const text = PRIVATE_TOGGLE_TEXT[isPrivate ? "on" : "off"];
  return (
    <Tooltip>
      <TooltipTrigger asChild>
        <button
          type="button"
          aria-label={text.name}
          aria-pressed={isPrivate}
          onClick={onToggle}
          className={mergeClassNames(
            "ml-auto flex size-8 shrink-0 items-center justify-center rounded-full outline-none hover:bg-accent focus-visible:ring-[3px] focus-visible:ring-ring/50 [&>svg]:size-4",
            isPrivate && "bg-primary/15 text-primary hover:bg-primary/20",
          )}
        >
          <WindIcon />
        </button>
      </TooltipTrigger>
      <TooltipContent side="bottom">{text.tooltip}</TooltipContent>
    </Tooltip>
  );
}
