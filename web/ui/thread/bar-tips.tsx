// The tooltips of a message's action bar, made only for the button the pointer rests on or the focus is
// in. A chat opens with a screenful of bars of up to seven buttons each; a tooltip made for every button
// took a good share of the switch, and each one drew its bar a second time once its button was in the page.
// The bar follows its buttons' events itself, as the kit's tooltip would (a wait before the first one
// shows on hover, none for the next one or on focus, none after a press), and a shown tooltip is the kit's
// own, anchored to the button.

import { useCallback, useEffect, useRef, useState, type FocusEvent, type PointerEvent } from "react";
import { Tooltip, TooltipContent, TooltipTrigger, TOOLTIP_DELAY_MS } from "@/kit/tooltip";

/** How soon after a tooltip closed the next one on hover shows without the wait. */
const SKIP_DELAY_MS = 300;

const tipOf = (target: EventTarget | null, bar: Element) => {
  const button = target instanceof Element ? target.closest<HTMLElement>("[data-tip]") : null;
  return button && bar.contains(button) ? button.dataset.tip! : null;
};

export function useBarTips() {
  const [open, setOpen] = useState<string | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const closedAt = useRef(Number.NEGATIVE_INFINITY);
  const pressed = useRef(false);
  const waiting = useRef<string | null>(null);
  useEffect(() => () => clearTimeout(timer.current), []);

  const close = useCallback(() => {
    clearTimeout(timer.current);
    waiting.current = null;
    setOpen((current) => {
      if (current !== null) closedAt.current = performance.now();
      return null;
    });
  }, []);

  const handlers = {
    onPointerOver: (event: PointerEvent<HTMLElement>) => {
      const key = tipOf(event.target, event.currentTarget);
      if (key === null || key === open || key === waiting.current || event.pointerType === "touch") return;
      clearTimeout(timer.current);
      waiting.current = null;
      if (open !== null || performance.now() - closedAt.current < SKIP_DELAY_MS) {
        setOpen(key);
        return;
      }
      waiting.current = key;
      timer.current = setTimeout(() => {
        waiting.current = null;
        setOpen(key);
      }, TOOLTIP_DELAY_MS);
    },
    onPointerOut: (event: PointerEvent<HTMLElement>) => {
      const key = tipOf(event.target, event.currentTarget);
      if (key !== null && tipOf(event.relatedTarget, event.currentTarget) !== key) close();
    },
    onPointerDown: () => {
      pressed.current = true;
      document.addEventListener("pointerup", () => (pressed.current = false), { once: true });
      close();
    },
    onClick: close,
    onFocus: (event: FocusEvent<HTMLElement>) => {
      const key = tipOf(event.target, event.currentTarget);
      if (key === null || pressed.current) return;
      clearTimeout(timer.current);
      waiting.current = null;
      setOpen(key);
    },
    onBlur: close,
  };
  return { open, close, handlers };
}

/** The shown tooltip of one button, placed inside it so that it follows the button. */
export function BarTip({ text, onClose }: { text: string; onClose(): void }) {
  return (
    <Tooltip open onOpenChange={(shown) => shown || onClose()}>
      <TooltipTrigger asChild>
        <span aria-hidden className="pointer-events-none absolute inset-0" />
      </TooltipTrigger>
      <TooltipContent side="bottom" className="pointer-events-none">
        {text}
      </TooltipContent>
    </Tooltip>
  );
}
