// The buttons under a message: copy, read aloud, the thumbs, save, share, and retry or edit. An older
// message keeps its bar out of sight until the pointer is over the message or the focus is inside it. A
// button's tooltip is made only when it is about to show (bar-tips.tsx).

import { useEffect, useRef, useState, type ReactNode } from "react";
import {
  BookmarkPlusIcon,
  CheckIcon,
  CopyIcon,
  LinkIcon,
  PauseIcon,
  PencilIcon,
  PlayIcon,
  RotateCcwIcon,
  ThumbsDownIcon,
  ThumbsUpIcon,
} from "lucide-react";
import { Button } from "@/kit/button";
import { mergeClassNames } from "@/kit/utils";
import { isReadAloudAvailable, toggleReadAloud, useReadAloudState } from "@/voice/read-aloud";
import { BarTip, useBarTips } from "./bar-tips";
import { messageActions, type MessageAction, type MessageActionIcon } from "./message-actions";
import type { MessageActionBarProps } from "./thread-slot-types";

export const COPIED_MS = 2000;

const ICONS: Record<MessageActionIcon, ReactNode> = {
  copy: <CopyIcon />,
  play: <PlayIcon />,
  "thumbs-up": <ThumbsUpIcon />,
  "thumbs-down": <ThumbsDownIcon />,
  "rotate-ccw": <RotateCcwIcon />,
  pencil: <PencilIcon />,
};

/** Which tooltip of the bar shows, if any (see bar-tips.tsx). */
interface Tips {
  open: string | null;
  close(): void;
}

interface BarButtonProps {
  label: string;
  tooltip: string;
  icon: ReactNode;
  pressed?: boolean;
  tips: Tips;
  onClick(): void;
}

function BarButton({ label, tooltip, icon, pressed, tips, onClick }: BarButtonProps) {
  return (
    <Button
      type="button"
      variant="ghost"
      size="icon-xs"
      aria-label={label}
      data-tip={label}
      {...(pressed === undefined ? {} : { "aria-pressed": pressed })}
      className={mergeClassNames("relative text-muted-foreground hover:text-foreground", pressed && "text-primary hover:text-primary [&_svg]:fill-current")}
      onClick={onClick}
    >
      {icon}
      {tips.open === label ? <BarTip text={tooltip} onClose={tips.close} /> : null}
    </Button>
  );
}

function CopyButton({ action, text, tips }: { action: MessageAction; text: string; tips: Tips }) {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  const copy = () => {
    // Written inside the click: the web view refuses clipboard writes that come later.
    navigator.clipboard.writeText(text).then(
      () => {
        setCopied(true);
        clearTimeout(timer.current);
        timer.current = setTimeout(() => setCopied(false), COPIED_MS);
      },
      () => setCopied(false),
    );
  };
  return <BarButton label={action.ariaLabel} tooltip={copied ? "Copied" : action.tooltip} icon={copied ? <CheckIcon /> : ICONS.copy} tips={tips} onClick={copy} />;
}

function ReadAloudButton({ action, id, text, tips }: { action: MessageAction; id: string; text: string; tips: Tips }) {
  const state = useReadAloudState(id);
  const shown =
    state === "playing"
      ? { label: "Pause reading", tooltip: "Pause", icon: <PauseIcon /> }
      : state === "paused"
        ? { label: "Resume reading", tooltip: "Resume", icon: ICONS.play }
        : { label: action.ariaLabel, tooltip: action.tooltip, icon: ICONS.play };
  return <BarButton {...shown} tips={tips} onClick={() => toggleReadAloud(id, text)} />;
}

export function MessageActionBar(props: MessageActionBarProps) {
  const { message } = props;
  const { open, close, handlers } = useBarTips();
  const tips = { open, close };
  const assistant = message.role === "assistant";
  const { visibility, actions } = messageActions({
    role: message.role,
    isLatestExchange: props.isLatestExchange,
    streaming: props.streaming,
    voiceAvailable: isReadAloudAvailable() && message.text.trim() !== "",
    feedback: message.feedback,
  });
  if (visibility === "hidden" || actions.length === 0) return null;

  const button = (action: MessageAction) => {
    switch (action.id) {
      case "copy":
        return <CopyButton key={action.id} action={action} text={message.text} tips={tips} />;
      case "read-aloud":
        return <ReadAloudButton key={action.id} action={action} id={message.id} text={message.text} tips={tips} />;
      case "good":
      case "bad": {
        const rating = action.id;
        return (
          <BarButton
            key={action.id}
            label={action.ariaLabel}
            tooltip={action.tooltip}
            icon={ICONS[action.icon]}
            pressed={action.ariaPressed ?? false}
            tips={tips}
            onClick={() => props.onFeedback(rating)}
          />
        );
      }
      case "retry":
        return <BarButton key={action.id} label={action.ariaLabel} tooltip={action.tooltip} icon={ICONS[action.icon]} tips={tips} onClick={props.onRetry} />;
      case "edit":
        return <BarButton key={action.id} label={action.ariaLabel} tooltip={action.tooltip} icon={ICONS[action.icon]} tips={tips} onClick={props.onEdit} />;
    }
  };

  const retry = actions.find((action) => action.id === "retry");
  const { onSave, onShare } = props;
  return (
    <div
      {...handlers}
      data-slot="message-actions"
      data-visibility={visibility}
      className={mergeClassNames(
        "-mt-1 flex items-center gap-0.5 transition-opacity",
        !assistant && "self-end",
        visibility === "hover" && "opacity-0 group-hover/message:opacity-100 group-focus-within/message:opacity-100 focus-within:opacity-100",
      )}
    >
      {actions.filter((action) => action.id !== "retry").map(button)}
      {assistant && onSave && message.text.trim() !== "" ? (
        <BarButton label="Save to Artifacts" tooltip="Save to Artifacts" icon={<BookmarkPlusIcon />} tips={tips} onClick={onSave} />
      ) : null}
      {assistant && onShare ? <BarButton label="Share as a web page" tooltip="Share as a web page" icon={<LinkIcon />} tips={tips} onClick={onShare} /> : null}
      {retry ? button(retry) : null}
    </div>
  );
}
