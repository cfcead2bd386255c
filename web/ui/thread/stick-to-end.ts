// Keeps the end of the chat in view while the user is reading there. The messages area shrinks when a card
// appears below it (an approval, a question, the queue) or the composer grows, and the last reply grows
// when its action bar shows after streaming: none of these changes the message count or text, so without
// this the end would slide under the cards until the user scrolled.

import { useEffect, type RefObject } from "react";

/** How close to the end, in pixels, still counts as reading the end. */
const NEAR_END = 32;

/** `shownAs` changes whenever the view swaps what it draws (another chat, the call screen), so the areas are found again. */
export function useStickToEnd(scrollRef: RefObject<HTMLElement | null>, contentRef: RefObject<HTMLElement | null>, shownAs: string): void {
  useEffect(() => {
    const area = scrollRef.current;
    const content = contentRef.current;
    if (!area || !content) return;
    let atEnd = true;
    const measure = () => {
      atEnd = area.scrollHeight - area.scrollTop - area.clientHeight <= NEAR_END;
    };
    const follow = () => {
      if (atEnd) area.scrollTop = area.scrollHeight;
      measure();
    };
    const observer = new ResizeObserver(follow);
    observer.observe(area);
    observer.observe(content);
    area.addEventListener("scroll", measure, { passive: true });
    return () => {
      observer.disconnect();
      area.removeEventListener("scroll", measure);
    };
  }, [scrollRef, contentRef, shownAs]);
}
