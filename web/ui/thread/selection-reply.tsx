// Replying to a passage of an assistant reply: selecting text inside one reply body shows a "Reply" button
// by the selection; its popover takes an optional reply and stages the quote for the next message.

import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from "react";
import { createPortal } from "react-dom";
import { ArrowUpIcon, QuoteIcon } from "lucide-react";
import type { Quote } from "@/records/controller-types";
import { Button } from "@/kit/button";
import { quoteText } from "./quoting";
import type { SelectionReplyProps } from "./thread-slot-types";

export const SELECTION_POPOVER_WIDTH = 360;
const EDGE = 12;
const BUTTON_INSET = 40;
const GAP = 8;
const ASSUMED_POPOVER_HEIGHT = 120;

export interface SelectionInfo {
  text: string;
  rect: DOMRect;
}

function scopeOf(node: Node): Element | null {
  const element = node instanceof Element ? node : node.parentElement;
  return element?.closest("[data-reply-scope]") ?? null;
}

/** The selection when it lies within one reply body inside the container; otherwise nothing. */
export function readReplySelection(container: HTMLElement | null): SelectionInfo | null {
  const selection = window.getSelection();
  if (!container || !selection || selection.isCollapsed || selection.rangeCount === 0) return null;
  const range = selection.getRangeAt(0);
  const start = scopeOf(range.startContainer);
  if (!start || start !== scopeOf(range.endContainer) || !container.contains(start)) return null;
  const text = quoteText(selection.toString());
  return text === "" ? null : { text, rect: range.getBoundingClientRect() };
}

function bounds(container: HTMLElement) {
  const box = container.getBoundingClientRect();
  return { left: box.left + EDGE, right: Math.min(box.right, window.innerWidth) - EDGE };
}

export function SelectionReply({ scrollRef, onQuote }: SelectionReplyProps) {
  const [info, setInfo] = useState<SelectionInfo | null>(null);
  const [open, setOpen] = useState(false);
  const [reply, setReply] = useState("");
  const [popoverHeight, setPopoverHeight] = useState(ASSUMED_POPOVER_HEIGHT);
  const [composing, setComposing] = useState(false);
  const popover = useRef<HTMLDivElement | null>(null);
  const openRef = useRef(open);
  openRef.current = open;

  const close = () => {
    setInfo(null);
    setOpen(false);
    setReply("");
  };

  useEffect(() => {
    const container = scrollRef.current;
    if (!container) return;
    // The selection is final only after the event that made it, so it is read on the next tick.
    const reread = () =>
      setTimeout(() => {
        if (!openRef.current) setInfo(readReplySelection(container));
      }, 0);
    const selectionChanged = () => {
      const selection = window.getSelection();
      if (!openRef.current && (!selection || selection.isCollapsed)) setInfo(null);
    };
    container.addEventListener("mouseup", reread);
    container.addEventListener("keyup", reread);
    container.addEventListener("scroll", close);
    document.addEventListener("selectionchange", selectionChanged);
    return () => {
      container.removeEventListener("mouseup", reread);
      container.removeEventListener("keyup", reread);
      container.removeEventListener("scroll", close);
      document.removeEventListener("selectionchange", selectionChanged);
    };
  }, [scrollRef]);

  const shown = info !== null;
  useEffect(() => {
    if (!shown) return;
    const escape = (event: globalThis.KeyboardEvent) => {
      if (event.key === "Escape") close();
    };
    const outside = (event: MouseEvent) => {
      if (openRef.current && popover.current && !popover.current.contains(event.target as Node)) close();
    };
    document.addEventListener("keydown", escape);
    document.addEventListener("mousedown", outside);
    return () => {
      document.removeEventListener("keydown", escape);
      document.removeEventListener("mousedown", outside);
    };
  }, [shown]);

  useLayoutEffect(() => {
    if (open && popover.current) setPopoverHeight(popover.current.offsetHeight);
  }, [open, reply]);

  const container = scrollRef.current;
  if (!info || !container) return null;
  const { left: leftBound, right: rightBound } = bounds(container);
  const centre = info.rect.left + info.rect.width / 2;

  const stage = () => {
    const typed = reply.trim();
    const quote: Quote = typed === "" ? { text: info.text } : { text: info.text, reply: typed };
    onQuote(quote);
    window.getSelection()?.removeAllRanges();
    close();
  };

  const keyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key !== "Enter" || event.shiftKey || composing || event.nativeEvent.isComposing) return;
    event.preventDefault();
    stage();
  };

  if (!open) {
    const x = Math.min(Math.max(centre, leftBound + BUTTON_INSET), rightBound - BUTTON_INSET);
    const y = Math.max(GAP, info.rect.top - BUTTON_INSET);
    return createPortal(
      <Button
        type="button"
        variant="secondary"
        size="sm"
        data-slot="selection-reply-button"
        className="fixed z-50 h-7 -translate-x-1/2 gap-1 rounded-full px-2.5 text-xs shadow-md"
        style={{ left: x, top: y }}
        onMouseDown={(event) => event.preventDefault()}
        onClick={() => setOpen(true)}
      >
        <QuoteIcon className="size-3.5" /> Reply
      </Button>,
      document.body,
    );
  }

  const left = Math.max(EDGE, Math.min(rightBound - SELECTION_POPOVER_WIDTH, Math.max(leftBound, centre - SELECTION_POPOVER_WIDTH / 2)));
  const above = info.rect.top - GAP - popoverHeight;
  const top = above >= GAP ? above : Math.min(info.rect.bottom + GAP, window.innerHeight - popoverHeight - GAP);
  return createPortal(
    <div
      ref={popover}
      role="dialog"
      aria-label="Reply to the highlighted text"
      data-slot="selection-reply-popover"
      className="fixed z-50 flex flex-col gap-2 rounded-xl border bg-popover p-3 text-popover-foreground shadow-lg"
      style={{ left, top, width: SELECTION_POPOVER_WIDTH }}
    >
      <p className="line-clamp-2 border-l-2 pl-2 text-sm text-muted-foreground">{info.text}</p>
      <div className="flex items-end gap-2">
        <textarea
          autoFocus
          rows={1}
          value={reply}
          onChange={(event) => setReply(event.currentTarget.value)}
          onKeyDown={keyDown}
          onCompositionStart={() => setComposing(true)}
          onCompositionEnd={() => setComposing(false)}
          placeholder="Reply"
          aria-label="Reply to this selection"
          className="field-sizing-content max-h-32 min-h-8 flex-1 resize-none rounded-md border bg-transparent px-2 py-1.5 text-sm outline-none focus-visible:ring-2 focus-visible:ring-ring"
        />
        <Button type="button" variant="ghost" size="icon-sm" className="rounded-full" aria-label="Add reply" onClick={stage}>
          <ArrowUpIcon />
        </Button>
      </div>
    </div>,
    document.body,
  );
}
