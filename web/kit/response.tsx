import { Component, memo, useCallback, useEffect, useLayoutEffect, useMemo, useReducer, useRef, useState, type ComponentProps, type ReactNode } from "react";
import { flushSync } from "react-dom";
import { Streamdown, type Components } from "streamdown";
import { anchorBlockRules } from "./anchored-block-rules";
import { openLinkFromClick } from "./external-link";
import { growingNestingCheck } from "./reply-nesting";
import { isFenceLine, PIECE_CHARS, replyPieces, type ReplyPiece } from "./reply-pieces";
import { replyRehypePlugins, replyRemarkPlugins } from "./reply-pipeline";
import { mergeClassNames } from "./utils";

// Splitting a long reply into blocks must cost its length in WebKit too.
anchorBlockRules();

// What the streaming pipeline puts in place of a link whose address has not arrived yet.
const INCOMPLETE_LINK = "streamdown:incomplete-link";

type LinkProps = ComponentProps<"a"> & { node?: unknown };

/** Links in a reply leave the application through the opener; they never navigate the page itself. */
function ReplyLink({ node: _node, href, children, className, ...rest }: LinkProps) {
  const linkClass = mergeClassNames("wrap-anywhere", className);
  // A fragment (a footnote marker) points into the reply itself: there is nothing to open outside.
  if (!href || href === INCOMPLETE_LINK || href.startsWith("#")) {
    return (
      <span data-streamdown="link" className={linkClass}>
        {children}
      </span>
    );
  }
  return (
    <a
      {...rest}
      data-streamdown="link"
      href={href}
      target="_blank"
      rel="noopener noreferrer"
      className={linkClass}
      onClick={(event) => openLinkFromClick(event, href)}
    >
      {children}
    </a>
  );
}

interface HastNode {
  type: string;
  tagName?: string;
  value?: string;
  properties?: { className?: unknown };
  children?: HastNode[];
}

function textOf(node: HastNode | undefined): string {
  if (!node) return "";
  if (node.type === "text") return node.value ?? "";
  return (node.children ?? []).map(textOf).join("");
}

function languageOf(node: HastNode | undefined): string | undefined {
  const classes = node?.properties?.className;
  const list = Array.isArray(classes) ? classes : typeof classes === "string" ? classes.split(" ") : [];
  const found = list.find((name): name is string => typeof name === "string" && name.startsWith("language-"));
  return found?.slice("language-".length) || undefined;
}

/** A fenced block (diagram sources included) shown as plain, unhighlighted code. */
function ReplyCodeBlock({ node }: { node?: HastNode }) {
  const code = node?.children?.find((child) => child.type === "element" && child.tagName === "code");
  const language = languageOf(code);
  const text = textOf(code ?? node).replace(/\n$/, "");
  return (
    <pre data-streamdown="code-block" data-language={language}>
      <code className={language ? `language-${language}` : undefined}>{text}</code>
    </pre>
  );
}

function ReplyInlineCode({ node: _node, ...props }: ComponentProps<"code"> & { node?: unknown }) {
  return <code data-streamdown="inline-code" {...props} />;
}

const components = {
  a: ReplyLink,
  pre: ReplyCodeBlock,
  inlineCode: ReplyInlineCode,
} as unknown as Components;

export type ResponseProps = ComponentProps<typeof Streamdown>;

function PlainReply({ text, className }: { text: string; className?: string }) {
  return (
    <div className={mergeClassNames("prose-vuri size-full whitespace-pre-wrap break-words", className)}>{text}</div>
  );
}

/**
 * Model text can be shaped so that the Markdown pipeline runs out of stack (thousands of nested quotes or
 * lists). Such a reply is shown as plain text rather than taking the whole page down; the next change of
 * the text tries the pipeline again.
 */
class PlainTextFallback extends Component<
  { text: string; className?: string; children: ReactNode },
  { failed: boolean; text: string }
> {
  state = { failed: false, text: this.props.text };

  static getDerivedStateFromProps(props: { text: string }, state: { failed: boolean; text: string }) {
    return props.text === state.text ? null : { failed: false, text: props.text };
  }

  static getDerivedStateFromError() {
    return { failed: true };
  }

  render() {
    if (!this.state.failed) return this.props.children;
    return <PlainReply text={this.props.text} className={this.props.className} />;
  }
}

const MARKDOWN_CLASS = "prose-vuri size-full [&>*:first-child]:mt-0 [&>*:last-child]:mb-0";

function Markdown({ className, ...props }: ResponseProps) {
  return (
    <Streamdown
      mode="streaming"
      parseIncompleteMarkdown
      linkSafety={{ enabled: false }}
      components={components}
      remarkPlugins={replyRemarkPlugins}
      rehypePlugins={replyRehypePlugins}
      className={className}
      {...props}
    />
  );
}

const samePiece = (a: ReplyPiece | undefined, b: ReplyPiece | undefined) => a?.text === b?.text && a?.continues === b?.continues;

/** About how many characters of a reply's text fill a line of the column (it is at most 48rem wide). */
const LINE_CHARS = 110;
/** The space between two blocks, in lines. */
const BLOCK_GAP_LINES = 0.6;
/** A list item or a table row stands taller than a line of text, a heading taller still, a line of code less tall. */
const ITEM_LINES = 1.45;
const HEADING_LINES = 1.5;
const CODE_LINES = 0.8;

/** Whether the line from `at` (its first character that is not a space) is a block or an item of its own. */
function ownLine(text: string, at: number): boolean {
  const char = text[at];
  if (char === "#" || char === ">" || char === "|") return true;
  if (char === "-" || char === "*" || char === "+") return text[at + 1] === " ";
  let digits = at;
  while (text[digits] >= "0" && text[digits] <= "9") digits++;
  return digits > at && (text[digits] === "." || text[digits] === ")") && text[digits + 1] === " ";
}

/**
 * A rough height for a piece not yet laid out, at the reply's line height. A paragraph's lines run on
 * together; a heading, a list item, a table row or a line of code takes a line of its own however short,
 * a blank line the space between blocks. Counting characters alone made a piece of short lines a fifth of
 * its height: the screen seemed to hold pieces it did not, and they were drawn for nothing before the
 * first frame. A reply of megabytes has thousands of pieces waiting at once: one pass over the characters.
 */
function estimatedHeight(pieceText: string): string {
  // The space after a piece is the reply's, between pieces, not the piece's own.
  const text = pieceText.trim();
  let lines = 0;
  let paragraph = 0;
  let inCode = false;
  const endParagraph = () => {
    lines += Math.ceil(paragraph / LINE_CHARS);
    paragraph = 0;
  };
  for (let start = 0; start < text.length; ) {
    const found = text.indexOf("\n", start);
    const end = found < 0 ? text.length : found;
    let at = start;
    while (at < end && (text.charCodeAt(at) === 32 || text.charCodeAt(at) === 9 || text.charCodeAt(at) === 13)) at++;
    const fence = isFenceLine(text, start, end) !== undefined;
    if (inCode || fence) {
      endParagraph();
      lines += CODE_LINES;
      if (fence) inCode = !inCode;
    } else if (at === end) {
      endParagraph();
      lines += BLOCK_GAP_LINES;
    } else if (ownLine(text, at)) {
      endParagraph();
      lines += Math.ceil((end - start) / LINE_CHARS) * (text[at] === "#" ? HEADING_LINES : ITEM_LINES);
    } else paragraph += end - start + 1;
    start = end + 1;
  }
  endParagraph();
  return `${(Math.max(1, lines) * 1.65).toFixed(2)}em`;
}

/**
 * One piece of a long reply, its own block that the browser lays out and paints only near the screen
 * (see .reply-piece), so drawing one more piece costs that piece, not all drawn before it. A piece cut
 * inside a line is a block too, its line going on at the start of the next one: left inline, every piece
 * laid out the whole grown line again. A piece not drawn yet is an empty block of about its height, the
 * same element it is drawn into, so a place held in it stays put.
 */
const Piece = memo(
  function Piece({ piece, index, drawn }: { piece: ReplyPiece; index: number; drawn: boolean }) {
    const classes = piece.continues ? "reply-piece reply-piece-continues" : "reply-piece";
    // Once for the empty block and the drawn piece both: a reply of megabytes has thousands.
    const height = useMemo(() => estimatedHeight(piece.text), [piece.text]);
    if (!drawn) return <div className={classes} data-piece={index} data-waiting="" style={{ height }} />;
    return (
      <div className={classes} data-piece={index} style={{ containIntrinsicSize: `auto ${height}` }}>
        <Markdown>{piece.text}</Markdown>
      </div>
    );
  },
  (previous, next) => previous.drawn === next.drawn && previous.index === next.index && samePiece(previous.piece, next.piece),
);

/** How many pieces one group holds; see PieceGroup. */
const GROUP_PIECES = 32;

/**
 * The pieces from `from` to `to`, with no element of their own; `mask` holds which of them are drawn, a
 * bit each. Each step of drawing renders the reply again: without groups it went through every piece, so a
 * reply of thousands of pieces cost the square of their number; now a step goes through the groups and
 * the changed ones' pieces.
 */
const PieceGroup = memo(
  function PieceGroup({ pieces, from, to, mask }: { pieces: ReplyPiece[]; from: number; to: number; mask: number }) {
    return pieces
      .slice(from, to)
      .map((piece, offset) => <Piece key={from + offset} index={from + offset} piece={piece} drawn={(mask & (1 << offset)) !== 0} />);
  },
  (previous, next) => {
    if (previous.from !== next.from || previous.to !== next.to || previous.mask !== next.mask) return false;
    if (previous.pieces === next.pieces) return true;
    for (let at = next.from; at < next.to; at++) if (!samePiece(previous.pieces[at], next.pieces[at])) return false;
    return true;
  },
);

/** What one step of drawing pieces may take of the page's thread, in milliseconds. */
const STEP_MS = 12;

/** How far beyond the screen pieces are drawn before they come into it, as a share of the screen's height. */
const NEAR_MARGIN = "100%";

/** The nearest ancestor that scrolls, whose screen decides which pieces are drawn; none: the page's own. */
function scrollingAncestor(element: HTMLElement): HTMLElement | null {
  for (let node = element.parentElement; node; node = node.parentElement) {
    const { overflowY } = getComputedStyle(node);
    if (overflowY === "auto" || overflowY === "scroll") return node;
  }
  return null;
}

/** The pieces that meet the visible part of `root` (the window when null), from the first to the last. */
function piecesOnScreen(box: HTMLElement, root: HTMLElement | null): number[] {
  const screen = root ? root.getBoundingClientRect() : { top: 0, bottom: window.innerHeight };
  const elements = box.querySelectorAll<HTMLElement>(":scope > .reply-piece");
  // The pieces stand in order: the first one on screen is found by halving.
  let low = 0;
  let high = elements.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (elements[middle].getBoundingClientRect().bottom <= screen.top) low = middle + 1;
    else high = middle;
  }
  const found: number[] = [];
  for (let at = low; at < elements.length && elements[at].getBoundingClientRect().top < screen.bottom; at++) found.push(at);
  return found;
}

/**
 * A long reply drawn piece by piece (see reply-pieces), and only where the reader is: a stored reply of
 * 300 KB took the page's spare time for over ten seconds to draw whole, most of it far off screen. The
 * pieces on screen are drawn before the first frame shows them, those within a screen of it in later
 * tasks, as many a step as the last step's time says fit, so typing, scrolling and the host's questions
 * come between them; the rest wait, empty, until a scroll brings them near. A piece that grows at the end
 * of a drawn one is drawn at once, as a streaming reply's text arrives. Without a way to watch the screen
 * (no observer, or a view not laid out) every piece is drawn, in the same steps.
 */
function PiecedReply({ pieces, className }: { pieces: ReplyPiece[]; className?: string }) {
  const box = useRef<HTMLDivElement>(null);
  // Whether only the pieces near the screen are drawn: not known until the reply is in the page.
  const nearOnly = useRef(false);
  // Which pieces are drawn, one flag each; changed in place, a render follows each change.
  const drawn = useRef<Uint8Array>(new Uint8Array(0));
  const [, redraw] = useReducer((count: number) => count + 1, 0);
  if (drawn.current.length < pieces.length) {
    const before = drawn.current;
    const grown = new Uint8Array(pieces.length);
    grown.set(before);
    // The reply grew past a piece being read (a streaming reply's end): what it grew by is drawn at once,
    // where an empty block would show for a frame.
    if (before.length > 0 && before[before.length - 1]) grown.fill(1, before.length);
    // A reply that just grew past one piece was drawn whole a moment ago: it stays so, with no empty frame.
    if (before.length === 0 && pieces.reduce((length, piece) => length + piece.text.length, 0) <= 2 * PIECE_CHARS) grown.fill(1);
    drawn.current = grown;
  }
  const near = useRef(new Set<number>());
  /** Whether the last render said pieces were still being drawn (data-drawing). */
  const saidDrawing = useRef(false);
  const perStep = useRef(1);
  const began = useRef(0);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  /** The pieces waiting to be drawn, in order: near the screen, or every one without an observer. */
  const waiting = useCallback((): number[] => {
    const flags = drawn.current;
    const found: number[] = [];
    if (!nearOnly.current) {
      for (let at = 0; at < flags.length; at++) if (!flags[at]) found.push(at);
    } else {
      for (const at of near.current) if (at < flags.length && !flags[at]) found.push(at);
      found.sort((a, b) => a - b);
    }
    return found;
  }, []);

  const draw = useCallback((which: Iterable<number>) => {
    let changed = false;
    for (const at of which) {
      if (at < drawn.current.length && !drawn.current[at]) {
        drawn.current[at] = 1;
        changed = true;
      }
    }
    return changed;
  }, []);

  const schedule = useCallback(() => {
    if (timer.current !== undefined || waiting().length === 0) return;
    // A timer, not a message: WebKit carries a message port's messages through the host's process. Not a
    // transition either: one that the rest of the page keeps interrupting starts again each time.
    timer.current = setTimeout(() => {
      timer.current = undefined;
      began.current = performance.now();
      if (draw(waiting().slice(0, perStep.current))) redraw();
    }, 0);
  }, [waiting, draw]);

  // Watch the pieces near the screen, and before the first frame draw those on it.
  const observer = useRef<IntersectionObserver | null>(null);
  const watched = useRef(0);
  useLayoutEffect(() => {
    const element = box.current;
    if (!element) return;
    // Without an observer, or outside the page's layout (a hidden view), there is no screen to go by.
    nearOnly.current = typeof IntersectionObserver !== "undefined" && element.getClientRects().length > 0 && element.offsetWidth > 0;
    if (!nearOnly.current) {
      // The first piece at once, as every reply's start.
      if (draw([0])) redraw();
      return;
    }
    const root = scrollingAncestor(element);
    const watching = new IntersectionObserver(
      (entries) => {
        for (const entry of entries) {
          const at = Number((entry.target as HTMLElement).dataset.piece);
          if (entry.isIntersecting) near.current.add(at);
          else near.current.delete(at);
        }
        schedule();
        // Pieces that were waiting can leave the screen's reach undrawn (drawn ones above grew past them):
        // with nothing left to draw no step renders again, so the reply renders to say it is done.
        if (waiting().length > 0 !== saidDrawing.current) redraw();
      },
      { root, rootMargin: `${NEAR_MARGIN} 0px` },
    );
    observer.current = watching;
    watched.current = 0;
    // The frame's callbacks come after every layout effect (the chat scrolled to where it opens), before its paint.
    const frame = requestAnimationFrame(() => {
      if (box.current && draw(piecesOnScreen(box.current, root))) flushSync(redraw);
    });
    return () => {
      cancelAnimationFrame(frame);
      watching.disconnect();
      observer.current = null;
    };
  }, [schedule, draw, waiting]);
  useEffect(() => () => clearTimeout(timer.current), []);

  useLayoutEffect(() => {
    if (began.current > 0) {
      const spent = Math.max(1, performance.now() - began.current);
      perStep.current = Math.max(1, Math.min(perStep.current * 2, Math.floor((perStep.current * STEP_MS) / spent)));
      began.current = 0;
    }
    const element = box.current;
    // Each piece keeps its element while its index stands: the list is looked through only when it changed
    // length, not in every frame of a streaming reply.
    if (element && observer.current && watched.current !== pieces.length) {
      const pieceElements = element.querySelectorAll<HTMLElement>(":scope > .reply-piece");
      // Pieces taken away and given again are new elements: watched from where the list was cut.
      watched.current = Math.min(watched.current, pieceElements.length);
      for (let at = watched.current; at < pieceElements.length; at++) observer.current.observe(pieceElements[at]);
      watched.current = pieceElements.length;
    }
    schedule();
  });

  const flags = drawn.current;
  const groups = Math.ceil(pieces.length / GROUP_PIECES);
  const stillDrawing = waiting().length > 0;
  saidDrawing.current = stillDrawing;
  return (
    <div ref={box} className={mergeClassNames("space-y-4 whitespace-normal", MARKDOWN_CLASS, className)} data-drawing={stillDrawing ? "" : undefined}>
      {Array.from({ length: groups }, (_, group) => {
        const from = group * GROUP_PIECES;
        const to = Math.min(pieces.length, from + GROUP_PIECES);
        let mask = 0;
        for (let at = from; at < to; at++) if (flags[at]) mask |= 1 << (at - from);
        return <PieceGroup key={group} pieces={pieces} from={from} to={to} mask={mask} />;
      })}
    </div>
  );
}

/**
 * A reply rendered as Markdown while it grows: unfinished emphasis, lists, tables and code fences are
 * closed for display, raw HTML is sanitised, links are hardened and images stay local. Code and diagram
 * sources are shown as plain code. A reply nested too deep for the pipeline to render in time is shown as
 * plain text; a long one is drawn in pieces. It renders again only when its text or class names change.
 */
export const Response = memo(
  function Response({ className, ...props }: ResponseProps) {
    const text = typeof props.children === "string" ? props.children : "";
    const [nestingOf] = useState(growingNestingCheck);
    const tooDeep = useMemo(() => nestingOf(text), [nestingOf, text]);
    const pieces = useMemo(() => (tooDeep ? [] : replyPieces(text)), [tooDeep, text]);
    if (tooDeep) return <PlainReply text={text} className={className} />;
    return (
      <PlainTextFallback text={text} className={className}>
        {pieces.length > 1 ? (
          <PiecedReply pieces={pieces} className={className} />
        ) : (
          <Markdown className={mergeClassNames(MARKDOWN_CLASS, className)} {...props} />
        )}
      </PlainTextFallback>
    );
  },
  (previous, next) => previous.children === next.children && previous.className === next.className,
);
