// Which messages of a thread are in the page. A thread may hold tens of thousands of messages, and WebKit
// keeps every laid-out row in memory and in its layers, so only the rows on screen and a margin around
// them are drawn; two spacers stand for the rest, as tall as the rows they replace were when last drawn
// (or as the average drawn row, for rows never drawn).
//
// A row drawn at a height other than its spacer assumed would move everything below it. The reader's
// place is held by the element they look at (the first row on screen, or the end of the chat when it is
// in view): its offset in the scrolled content is noted, and when a layout moves it, the spacer above
// takes up the difference. Only at the ends of the thread, or when that spacer has no room left, does the
// scroll position change instead, since writing it stops a scroll the browser is animating (Home, Page Up,
// the wheel). Offsets are compared within the content, not on screen, so a scroll the user made in the
// meantime is kept. Since the spacers drift from their estimates, a scroll position inside one is read as
// the same share of the rows it stands for: a jump to the top or the bottom lands on the first or last row.

import { useCallback, useEffect, useLayoutEffect, useRef, useState, type RefObject } from "react";

/** How far beyond each edge of the screen rows are drawn, in pixels; the range moves only when half is used. */
export const ROW_MARGIN_PX = 1200;
/** The height assumed for a row before any row has been drawn. */
const FIRST_ESTIMATE_PX = 96;
const END = "\u0000end";

interface Range {
  threadId: string | null;
  from: number;
  to: number;
  /** The range runs to the end of the thread, so messages added there are drawn at once. */
  toEnd: boolean;
  /** The heights of the spacers before the first drawn row and after the last. */
  before: number;
  after: number;
}

interface Anchor {
  key: string;
  offset: number;
  /** A piece of the row's long reply on screen, held instead of the row when the row starts above it. */
  piece?: HTMLElement;
}

/**
 * The first piece of a long reply in `row` (see the reply view's pieces) that reaches below `top`: pieces
 * drawn above it come out at other heights than they stood at, which holding the row's own top would
 * pass on to the text on screen.
 */
function pieceReaching(row: HTMLElement, top: number): HTMLElement | undefined {
  const pieces = row.querySelectorAll<HTMLElement>("[data-piece]");
  let low = 0;
  let high = pieces.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (pieces[middle].getBoundingClientRect().bottom <= top) low = middle + 1;
    else high = middle;
  }
  return pieces[low];
}

export interface RowWindow {
  from: number;
  to: number;
  /** The heights of the spacers standing for the rows before and after the drawn ones. */
  before: number;
  after: number;
  /** The ref of the drawn row of message `id`, which it is measured by. */
  rowRef(id: string): (element: HTMLElement | null) => void;
  /** Scrolls the end of the chat into view; it stays there while the rows around it settle. */
  showEnd(): void;
}

/** Offsets of every row from the start of the first, with one more entry for the end of the last. */
function rowTops(ids: readonly string[], heights: Map<string, number>, estimate: number): Float64Array {
  const tops = new Float64Array(ids.length + 1);
  for (let index = 0; index < ids.length; index++) tops[index + 1] = tops[index] + (heights.get(ids[index]) ?? estimate);
  return tops;
}

/** The first row whose bottom lies below `offset` (the row count when none does). */
function rowAt(tops: Float64Array, offset: number): number {
  let low = 0;
  let high = tops.length - 1;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (tops[middle + 1] <= offset) low = middle + 1;
    else high = middle;
  }
  return low;
}

/** The offset of an element from the top of the scrolled content. */
const offsetOf = (element: HTMLElement, scroller: HTMLElement, edge: "top" | "bottom") =>
  element.getBoundingClientRect()[edge] - scroller.getBoundingClientRect().top + scroller.scrollTop;

export function useRowWindow(
  threadId: string | null,
  ids: readonly string[],
  scrollRef: RefObject<HTMLElement | null>,
  rowsRef: RefObject<HTMLElement | null>,
  endRef: RefObject<HTMLElement | null>,
  /** False while something else takes the chat's place (the call screen): its scroll area comes back as a new element. */
  shown = true,
): RowWindow {
  const heights = useRef(new Map<string, number>());
  const measuredSum = useRef({ total: 0, count: 0 });
  const elements = useRef(new Map<string, HTMLElement>());
  const anchor = useRef<Anchor | null>(null);
  const idsRef = useRef(ids);
  idsRef.current = ids;

  const average = () => (measuredSum.current.count > 0 ? measuredSum.current.total / measuredSum.current.count : FIRST_ESTIMATE_PX);
  // Rows never drawn count as the average at the last render, so positions worked out between renders
  // agree with the spacers in the page.
  const assumed = useRef(FIRST_ESTIMATE_PX);
  const topsNow = useCallback(() => rowTops(idsRef.current, heights.current, assumed.current), []);

  /**
   * A chat just opened draws the rows that fill its screen and no margin: the margin, as many rows again,
   * would double what a switch costs before its first frame. It follows once that frame is painted.
   */
  const opening = useRef(true);
  const margin = () => (opening.current ? 0 : ROW_MARGIN_PX);

  // A thread opens on its end: the last rows that fill a screen (the window's, before the chat's own
  // scroll area is in the page).
  const tailRange = (id: string | null): Range => {
    opening.current = true;
    const tops = rowTops(ids, heights.current, average());
    const screen = scrollRef.current?.clientHeight || window.innerHeight;
    const from = Math.min(rowAt(tops, tops[ids.length] - screen), ids.length);
    return { threadId: id, from, to: ids.length, toEnd: true, before: tops[from], after: 0 };
  };

  const [state, setState] = useState<Range>(() => tailRange(threadId));
  let range = state;
  if (state.threadId !== threadId || state.from > ids.length) {
    range = tailRange(threadId);
    anchor.current = null;
    setState(range);
  }
  assumed.current = average();
  const count = ids.length;
  const from = range.from;
  const to = range.toEnd ? count : Math.min(Math.max(range.to, from), count);
  const tops = rowTops(ids, heights.current, assumed.current);
  // Nothing lies before the first message: there the spacer is empty whatever it had drifted to.
  const before = from === 0 ? 0 : Math.max(0, range.before);
  // Likewise nothing lies after the last.
  const after = to === count ? 0 : Math.max(0, range.after);

  const drawn = useRef({ from, to, count, before, after });
  drawn.current = { from, to, count, before, after };
  /** The range last asked for, drawn or not yet. */
  const wanted = useRef({ from, to, before, after });
  wanted.current = { from, to, before, after };
  /** Where the end of the chat stood when the reader's place was last noted. */
  const endNoted = useRef<number | null>(null);
  /** The spacer above was just set back to its estimate: the next move is made up by scrolling. */
  const scrollNext = useRef(false);
  /** The fraction of a pixel the last scroll that held the reader's place could not take. */
  const scrollRest = useRef(0);

  const ask = useCallback((next: { from: number; to: number; before: number; after: number }) => {
    const last = wanted.current;
    const same = (a: number, b: number) => Math.abs(a - b) < 0.5;
    if (last.from === next.from && last.to === next.to && same(last.before, next.before) && same(last.after, next.after)) return;
    wanted.current = next;
    const toEnd = next.to === drawn.current.count;
    setState((previous) => ({ ...previous, ...next, toEnd }));
  }, []);

  const noteAnchor = useCallback(() => {
    const scroller = scrollRef.current;
    const end = endRef.current;
    anchor.current = null;
    endNoted.current = null;
    if (!scroller || !end) return;
    endNoted.current = offsetOf(end, scroller, "bottom");
    const box = scroller.getBoundingClientRect();
    // Within a pixel: a scroll position is whole pixels, so the end just scrolled to can stand a fraction below.
    if (end.getBoundingClientRect().top <= box.bottom + 1) {
      anchor.current = { key: END, offset: offsetOf(end, scroller, "bottom") };
      return;
    }
    // At the very top the reader is where rows added above should appear, as after Home.
    if (scroller.scrollTop <= 0) return;
    const { from: first, to: last } = drawn.current;
    for (const id of idsRef.current.slice(first, last)) {
      const element = elements.current.get(id);
      const row = element?.getBoundingClientRect();
      if (element && row && row.bottom > box.top && row.top < box.bottom) {
        const piece = row.top < box.top ? pieceReaching(element, box.top) : undefined;
        anchor.current = piece ? { key: id, offset: offsetOf(piece, scroller, "top"), piece } : { key: id, offset: offsetOf(element, scroller, "top") };
        return;
      }
    }
  }, [scrollRef, endRef]);

  /** Puts the noted element back where it was; true when that waits for the spacer above to be drawn. */
  const holdAnchor = useCallback(() => {
    const scroller = scrollRef.current;
    const held = anchor.current;
    if (!scroller || !held) return false;
    const element = held.key === END ? endRef.current : held.piece ? held.piece : elements.current.get(held.key);
    if (!element?.isConnected) return false;
    const moved = offsetOf(element, scroller, held.key === END ? "bottom" : "top") - held.offset;
    if (Math.abs(moved) < 0.5) return false;
    const current = drawn.current;
    if (held.key !== END && current.from > 0 && !scrollNext.current) {
      const room = current.before - moved;
      if (room >= 0) {
        ask({ ...wanted.current, before: room });
        return true;
      }
      // Rows above came out taller than the spacer had room for: it goes back to what its rows are
      // thought to measure, and the scroll position makes up the difference once that is drawn.
      scrollNext.current = true;
      ask({ ...wanted.current, before: topsNow()[current.from] });
      return true;
    }
    scrollNext.current = false;
    // The web view keeps a scroll position in whole pixels: what one hold loses to that is added to the
    // next, or a reply growing in many steps would leave the end it follows further below each time.
    const want = scroller.scrollTop + moved + scrollRest.current;
    scroller.scrollTop = want;
    const rest = want - scroller.scrollTop;
    scrollRest.current = Math.abs(rest) < 1 ? rest : 0;
    return false;
  }, [scrollRef, endRef, ask, topsNow]);

  /**
   * Keeps the end of the chat where it was while rows drawn below the screen come out taller or shorter
   * than their spacer assumed, so a scroll the browser animates to the end (End) still arrives there;
   * true when that waits for the spacer below to be drawn.
   */
  const holdEnd = useCallback(() => {
    const scroller = scrollRef.current;
    const end = endRef.current;
    const noted = endNoted.current;
    const current = drawn.current;
    if (!scroller || !end || noted === null || anchor.current?.key === END || current.to === current.count) return false;
    const moved = offsetOf(end, scroller, "bottom") - noted;
    if (Math.abs(moved) < 0.5) return false;
    const room = current.after - moved;
    if (room >= 0) {
      ask({ ...wanted.current, after: room });
      return true;
    }
    // No room left: the spacer goes back to its estimate, and the end is noted afresh once drawn.
    endNoted.current = null;
    const tops = topsNow();
    ask({ ...wanted.current, after: tops[current.count] - tops[current.to] });
    return true;
  }, [scrollRef, endRef, ask, topsNow]);

  /** Measures the drawn rows; true when one of them changed height. */
  const measure = useCallback(() => {
    // A view that is not laid out (hidden, or a document without layout) would measure every row as empty.
    if (!scrollRef.current?.clientHeight) return false;
    let changed = false;
    for (const [id, element] of elements.current) {
      const height = element.offsetHeight;
      const old = heights.current.get(id);
      if (old === height) continue;
      heights.current.set(id, height);
      measuredSum.current.total += height - (old ?? 0);
      if (old === undefined) measuredSum.current.count++;
      changed = true;
    }
    return changed;
  }, [scrollRef]);

  /** Moves the range when the screen has come within half a margin of either of its ends. */
  const follow = useCallback(() => {
    const scroller = scrollRef.current;
    const rows = rowsRef.current;
    if (!scroller || !rows || scroller.clientHeight === 0) return;
    const current = drawn.current;
    const { from: first, to: last, count, before: above, after: below } = current;
    const tops = topsNow();
    // The page lays the rows out as: the spacer above, the drawn rows, the spacer below. Each spacer may
    // have drifted from the rows it stands for, so a place inside one is read as the same fraction of
    // those rows: its top edge is the first of them and its bottom edge the end of the last.
    const drawnHeight = tops[last] - tops[first];
    const belowRows = tops[count] - tops[last];
    const toRows = (y: number) => {
      if (y < above) return above > 0 ? (Math.max(0, y) / above) * tops[first] : tops[first];
      if (y <= above + drawnHeight) return tops[first] + (y - above);
      return tops[last] + (below > 0 ? Math.min(1, (y - above - drawnHeight) / below) : 1) * belowRows;
    };
    const toPage = (offset: number) => {
      if (offset < tops[first]) return tops[first] > 0 ? (offset / tops[first]) * above : 0;
      if (offset <= tops[last]) return above + (offset - tops[first]);
      return above + drawnHeight + (belowRows > 0 ? ((offset - tops[last]) / belowRows) * below : 0);
    };
    const y = scroller.scrollTop - offsetOf(rows, scroller, "top");
    const top = toRows(y);
    const bottom = toRows(y + scroller.clientHeight);
    // Between half a margin and three margins on each side the range stays as it is, so a slow scroll
    // redraws the list only now and then, and a long stay at the end does not keep every new message.
    // While a chat opens, the screen alone is to be filled: rows beyond it stay until the margin comes.
    const spare = (room: number, edge: boolean) =>
      edge || (opening.current ? room >= 0 : room >= ROW_MARGIN_PX / 2 && room <= 3 * ROW_MARGIN_PX);
    if (spare(top - tops[first], first === 0) && spare(tops[last] - bottom, last === count)) {
      // What is drawn serves the screen: a range asked for earlier, for a position since left, is dropped.
      ask({ from: first, to: last, before: above, after: below });
      return;
    }
    const next = Math.min(rowAt(tops, Math.max(0, top - margin())), count);
    const end = count === 0 ? 0 : Math.min(count, Math.max(next + 1, rowAt(tops, bottom + margin()) + 1));
    // A focused row that leaves the page would drop the focus to the document, where the keys that scroll
    // the chat no longer reach it; the scrolling area takes it instead.
    const focused = document.activeElement;
    if (focused instanceof HTMLElement && rows.contains(focused)) {
      const leaving = idsRef.current.slice(first, last).some((id, offset) => {
        const index = first + offset;
        return (index < next || index >= end) && elements.current.get(id)?.contains(focused);
      });
      if (leaving) scroller.focus({ preventScroll: true });
    }
    // The new rows go where the screen has them, and the whole keeps its height: the spacer below takes
    // what is left (its estimate if nothing is).
    const beforeNext = toPage(tops[next]);
    const afterNext = above + drawnHeight + below - beforeNext - (tops[end] - tops[next]);
    ask({ from: next, to: end, before: beforeNext, after: afterNext >= 0 ? afterNext : tops[count] - tops[end] });
  }, [scrollRef, rowsRef, ask, topsNow]);

  /**
   * A scroll that reached the bottom of the chat (a drag of the scroll bar, End) wants its end, wherever
   * the rows drawn on the way have moved it; until the reader scrolls away the end is kept in view.
   */
  const atBottom = useRef(false);
  /** Brings the end of the chat up to the bottom of the scroll area when it lies below it; true when it did. */
  const liftEnd = useCallback(() => {
    const scroller = scrollRef.current;
    const end = endRef.current;
    if (!scroller || !end) return false;
    const below = end.getBoundingClientRect().bottom - scroller.getBoundingClientRect().bottom;
    if (below <= 1) return false;
    scroller.scrollTop += below;
    return true;
  }, [scrollRef, endRef]);
  const keepBottom = useCallback(() => {
    if (atBottom.current) liftEnd();
  }, [liftEnd]);

  const settle = useCallback(() => {
    if (holdAnchor() || holdEnd()) return;
    keepBottom();
    noteAnchor();
    follow();
  }, [holdAnchor, holdEnd, keepBottom, noteAnchor, follow]);

  // Once the opened chat's first frame is painted (a task after the frame's own callbacks), the margin.
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const frame = requestAnimationFrame(() => {
      timer = setTimeout(() => {
        opening.current = false;
        settle();
      });
    });
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, [threadId, shown, settle]);

  // After every render, before the paint: measure what was drawn, hold the reader's place, and move the
  // range if the screen now needs other rows.
  useLayoutEffect(() => {
    measure();
    settle();
  });

  // Rows also change height without a render of the view: pictures load, widgets size themselves, the
  // window is resized. The scroll area itself gets shorter when the window does, or when what sits below
  // the messages grows (a notice wrapping onto more lines): the web view keeps the scroll offset, which
  // would leave the last messages under that notice and the composer, so a reader at the end stays there.
  const observer = useRef<ResizeObserver | null>(null);
  useLayoutEffect(() => {
    if (typeof ResizeObserver === "undefined") return;
    const scroller = scrollRef.current;
    const watching = new ResizeObserver((entries) => {
      const atEnd = anchor.current?.key === END;
      if (measure()) settle();
      if (atEnd && entries.some((entry) => entry.target === scroller) && liftEnd()) {
        noteAnchor();
        follow();
      }
    });
    for (const element of elements.current.values()) watching.observe(element);
    if (scroller) watching.observe(scroller);
    observer.current = watching;
    return () => {
      watching.disconnect();
      observer.current = null;
    };
  }, [scrollRef, measure, settle, liftEnd, noteAnchor, follow, shown]);

  useLayoutEffect(() => {
    const scroller = scrollRef.current;
    if (!scroller) return;
    const onScroll = () => {
      if (scroller.scrollTop + scroller.clientHeight >= scroller.scrollHeight - 1) atBottom.current = true;
      else if (endRef.current && endRef.current.getBoundingClientRect().bottom > scroller.getBoundingClientRect().bottom + 1) atBottom.current = false;
      // A row may have changed height since it was last measured (a piece of a long reply laid out once it
      // came into view, after the scroll that brought it there): the place noted before that change is held
      // first. Noted afresh from this layout, the end of a chat followed while it grows would be lost.
      measure();
      settle();
    };
    // Home and End go straight to the first and last message. The browser would animate towards the
    // scroll height it saw at the key press, which rows drawn on the way at other heights than assumed
    // make stale, stopping short of the end.
    const onKey = (event: KeyboardEvent) => {
      if (event.defaultPrevented || event.altKey || event.shiftKey || event.metaKey) return;
      if (event.key !== "Home" && event.key !== "End") return;
      event.preventDefault();
      scroller.scrollTop = event.key === "End" ? scroller.scrollHeight : 0;
    };
    scroller.addEventListener("scroll", onScroll, { passive: true });
    scroller.addEventListener("keydown", onKey);
    return () => {
      scroller.removeEventListener("scroll", onScroll);
      scroller.removeEventListener("keydown", onKey);
    };
  }, [scrollRef, endRef, measure, settle, shown]);

  const refs = useRef(new Map<string, (element: HTMLElement | null) => void>());
  const rowRef = useCallback((id: string) => {
    let ref = refs.current.get(id);
    if (!ref) {
      ref = (element) => {
        const old = elements.current.get(id);
        if (old) observer.current?.unobserve(old);
        if (element) {
          elements.current.set(id, element);
          observer.current?.observe(element);
        } else {
          elements.current.delete(id);
          refs.current.delete(id);
        }
      };
      refs.current.set(id, ref);
    }
    return ref;
  }, []);

  const showEnd = useCallback(() => {
    const scroller = scrollRef.current;
    const end = endRef.current;
    if (!scroller || !end) return;
    scroller.scrollTop += end.getBoundingClientRect().bottom - scroller.getBoundingClientRect().bottom;
    noteAnchor();
    follow();
  }, [scrollRef, endRef, noteAnchor, follow]);

  return { from, to, before, after, rowRef, showEnd };
}
