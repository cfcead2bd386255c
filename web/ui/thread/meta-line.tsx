import { AudioLinesIcon, PhoneIcon } from "lucide-react";
import type { Message } from "@/records/controller-types";
import { NamedIcon } from "@/ui/cards/named-icon";
import { formatCallDuration } from "@/voice/call-format";
import { engineLabel } from "./engine-labels";

/** Under a finished reply: where it was made, by what, and how it was asked. */
export function MetaLine({ message }: { message: Message }) {
  const handoff = message.handoff !== undefined && message.handoff !== null;
  const callMs = typeof message.voiceCallMs === "number" ? message.voiceCallMs : undefined;
  let text = engineLabel(message.label ?? "");
  if (message.madeBy) text += ` · ${message.madeBy}`;
  if (handoff) text += " · Asked from iPhone";
  if (callMs !== undefined) text += ` · Voice call ${formatCallDuration(callMs)}`;
  return (
    <p data-slot="meta-line" className="flex items-center gap-1 text-[11px] text-muted-foreground">
      {message.voice ? <NamedIcon icon={AudioLinesIcon} label="Spoken" className="size-3" /> : null}
      {handoff ? <NamedIcon icon={PhoneIcon} label="Asked from iPhone" className="size-3" /> : null}
      <span>{text}</span>
    </p>
  );
}
