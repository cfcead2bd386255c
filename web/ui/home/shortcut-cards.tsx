// The home view's quick-action cards, recently used first, each fading in after the one before.
import { motion } from "motion/react";
import { homeShortcuts, missingConnectorsFor, type Shortcut } from "@/engine/prompts/shortcuts";
import { Badge } from "@/kit/badge";
import { onThisComputer } from "@/kit/platform-words";
import { connectNames } from "./connector-names";
import { ShortcutIcon } from "./shortcut-icon";

export function ShortcutCards({ recent, connected, onOpen }: { recent: readonly string[]; connected: readonly string[]; onOpen(shortcut: Shortcut): void }) {
  return (
    <div data-slot="shortcut-cards" className="grid grid-cols-2 gap-3 xl:grid-cols-3">
      {homeShortcuts([...recent]).map((shortcut, i) => {
        const missing = missingConnectorsFor(shortcut, connected);
        return (
          <motion.button
            key={shortcut.id}
            type="button"
            data-shortcut={shortcut.id}
            initial={{ opacity: 0, y: 4 }}
            animate={{ opacity: 1, y: 0 }}
            transition={{ duration: 0.3, delay: 0.05 * i }}
            onClick={() => onOpen(shortcut)}
            className="flex flex-col gap-1.5 rounded-xl border bg-card/80 p-3 text-left shadow-xs backdrop-blur transition-colors hover:bg-accent"
          >
            <span className="flex items-center gap-2 text-sm font-medium">
              <ShortcutIcon icon={shortcut.icon} className="size-4 text-primary" />
              {shortcut.label}
            </span>
            <span className="line-clamp-2 text-xs text-muted-foreground">{onThisComputer(shortcut.description)}</span>
            {missing.length > 0 ? (
              <Badge variant="secondary" className="self-start">{`Connect ${connectNames(missing)}`}</Badge>
            ) : null}
          </motion.button>
        );
      })}
    </div>
  );
}
