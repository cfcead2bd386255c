import { Component, memo, useLayoutEffect, useMemo, useRef, useState, type ComponentProps, type ReactNode } from "react";
import { Streamdown, type Components } from "streamdown";
import { anchorBlockRules } from "./anchored-block-rules";
import { openLinkFromClick } from "./external-link";
import { growingNestingCheck } from "./reply-nesting";
import { replyPieces, type ReplyPiece } from "./reply-pieces";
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

/** A rough height for a piece not yet laid out: its characters over about a line's worth, at the reply's line height. */
const estimatedHeight = (piece: ReplyPiece) => `auto ${Math.ceil(piece.text.length / 90 + 1) * 1.65}em`;

/**
 * One piece of a long reply, its own block that the browser lays out and paints only near the screen
 * (see .reply-piece), so drawing one more piece costs that piece, not all drawn before it. A piece cut
 * inside a line is a block too, its line going on at the start of the next one: left inline, every piece
 * laid out the whole grown line again.
 */
const Piece = memo(
  function Piece({ piece }: { piece: ReplyPiece }) {
    return (
      <div className={piece.continues ? "reply-piece reply-piece-continues" : "reply-piece"} style={{ containIntrinsicSize: estimatedHeight(piece) }}>
        <Markdown>{piece.text}</Markdown>
      </div>
    );
  },
  (previous, next) => samePiece(previous.piece, next.piece),
);

/** How many pieces one group holds; see PieceGroup. */
const GROUP_PIECES = 32;

/**
 * The pieces from `from` to `to`, with no element of their own. Each step of drawing renders the reply
 * again: without groups it went through every piece drawn so far, so a reply of thousands of pieces cost
 * the square of their number; now a step goes through the groups and the last one's pieces.
 */
const PieceGroup = memo(
  function PieceGroup({ pieces, from, to }: { pieces: ReplyPiece[]; from: number; to: number }) {
    return pieces.slice(from, to).map((piece, index) => <Piece key={from + index} piece={piece} />);
  },
  (previous, next) => {
    if (previous.from !== next.from || previous.to !== next.to) return false;
    if (previous.pieces === next.pieces) return true;
    for (let at = next.from; at < next.to; at++) if (!samePiece(previous.pieces[at], next.pieces[at])) return false;
    return true;
  },
);

/** What one step of drawing pieces may take of the page's thread, in milliseconds. */
const STEP_MS = 12;

/**
 * A long reply drawn piece by piece (see reply-pieces): the first piece at once, then more in each later
 * task, as many as the last step's time says fit, so typing, scrolling and the host's questions come
 * between them.
 */
function PiecedReply({ pieces, className }: { pieces: ReplyPiece[]; className?: string }) {
  const [shown, setShown] = useState(1);
  const perStep = useRef(1);
  const began = useRef(0);
  useLayoutEffect(() => {
    if (shown >= pieces.length) return;
    if (began.current > 0) {
      const spent = Math.max(1, performance.now() - began.current);
      perStep.current = Math.max(1, Math.min(perStep.current * 2, Math.floor((perStep.current * STEP_MS) / spent)));
    }
    // A timer, not a message: WebKit carries a message port's messages through the host's process. Not a
    // transition either: one that the rest of the page keeps interrupting starts again each time.
    const timer = setTimeout(() => {
      began.current = performance.now();
      setShown((count) => count + perStep.current);
    }, 0);
    return () => clearTimeout(timer);
  }, [shown, pieces.length]);
  return (
    <div className={mergeClassNames("space-y-4 whitespace-normal", MARKDOWN_CLASS, className)} data-drawing={shown < pieces.length ? "" : undefined}>
      {Array.from({ length: Math.ceil(Math.min(shown, pieces.length) / GROUP_PIECES) }, (_, group) => (
        <PieceGroup key={group} pieces={pieces} from={group * GROUP_PIECES} to={Math.min(shown, pieces.length, (group + 1) * GROUP_PIECES)} />
      ))}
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
