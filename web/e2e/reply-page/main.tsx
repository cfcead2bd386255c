// A page that holds nothing but the reply view, so Chromium tests and the rendering benchmark can put a
// reply into it and time the same text through a plain CommonMark conversion beside it.
import { flushSync } from "react-dom";
import { createRoot, type Root } from "react-dom/client";
import { HtmlRenderer, Parser } from "commonmark";
import { parseMarkdownIntoBlocks } from "streamdown";
import { Response } from "@/kit/response";
import "@/styles.css";

const ours = document.getElementById("ours")!;
const peer = document.getElementById("peer")!;
let root: Root | undefined;

/** Milliseconds until the reply is in the document and laid out. */
function renderReply(text: string): number {
  const start = performance.now();
  root ??= createRoot(ours);
  flushSync(() => root!.render(<Response>{text}</Response>));
  void ours.offsetHeight;
  return performance.now() - start;
}

/**
 * A loop of messages the page posts to itself, noting the longest gap between two of its turns: how long
 * the page's thread was held (and, on a loaded machine, how long the page was not run at all).
 */
function turnGaps() {
  const channel = new MessageChannel();
  let last = performance.now();
  let longest = 0;
  let running = true;
  channel.port1.onmessage = () => {
    const now = performance.now();
    longest = Math.max(longest, now - last);
    last = now;
    if (running) channel.port2.postMessage(null);
  };
  channel.port2.postMessage(null);
  return {
    turn() {
      const now = performance.now();
      longest = Math.max(longest, now - last);
      last = now;
    },
    stop() {
      this.turn();
      running = false;
      channel.port1.close();
      return longest;
    },
  };
}

const screenObserver = window.IntersectionObserver;

/**
 * Puts the reply into the page and waits until all of it is drawn (a long one is drawn piece by piece), or
 * with `whole` false until the pieces near the screen are:
 * the milliseconds until then, the longest stretch the page's thread was held meanwhile, and for
 * comparison the longest gap the same loop saw in the half second before, with the page idle.
 */
async function drawReply(text: string, whole = true): Promise<{ ms: number; longest: number; idle: number }> {
  // The reply view draws only the pieces near the screen where it can watch the screen: without an observer
  // it draws every piece, as a reader scrolling through the whole reply has them drawn.
  (window as { IntersectionObserver?: unknown }).IntersectionObserver = whole ? undefined : screenObserver;
  const quiet = turnGaps();
  await new Promise((done) => setTimeout(done, 500));
  const idle = quiet.stop();
  const gaps = turnGaps();
  const start = performance.now();
  root ??= createRoot(ours);
  flushSync(() => root!.render(<Response>{text}</Response>));
  gaps.turn();
  // Near the screen: the view learns which pieces are in a frame's callbacks and from its observer's first
  // report, a task after that frame.
  const frame = () => new Promise((done) => requestAnimationFrame(done));
  if (!whole) for (let count = 0; count < 2; count++) await frame();
  await new Promise<void>((done) => {
    const check = () => (ours.querySelector("[data-drawing]") ? setTimeout(check, 0) : done());
    check();
  });
  const longest = gaps.stop();
  void ours.offsetHeight;
  return { ms: performance.now() - start, longest, idle };
}

/** The same text through a plain CommonMark-to-HTML conversion into the same page. */
function renderPeer(text: string): number {
  const start = performance.now();
  peer.innerHTML = new HtmlRenderer({ safe: true }).render(new Parser().parse(text));
  void peer.offsetHeight;
  return performance.now() - start;
}

function clear() {
  flushSync(() => root?.render(null));
  peer.replaceChildren();
}

/**
 * The markup of a node with each element's attributes in name order: an element that gains an attribute as
 * the reply grows holds it last, where a fresh one holds it in the renderer's order, with the same meaning.
 */
function canonical(node: Node): string {
  if (node.nodeType === Node.TEXT_NODE) return JSON.stringify(node.textContent);
  if (!(node instanceof Element)) return "";
  const attributes = [...node.attributes].map((a) => `${a.name}=${JSON.stringify(a.value)}`).sort();
  return `<${node.localName} ${attributes.join(" ")}>${[...node.childNodes].map(canonical).join("")}</${node.localName}>`;
}

/**
 * The reply grown piece by piece in one reply view, as a streamed reply is: the markup after each prefix
 * ending at one of `ends`.
 */
function renderGrowing(text: string, ends: number[]): string[] {
  const place = document.createElement("div");
  document.body.append(place);
  const growing = createRoot(place);
  const shown: string[] = [];
  for (const end of ends) {
    flushSync(() => growing.render(<Response>{text.slice(0, end)}</Response>));
    shown.push(canonical(place));
  }
  flushSync(() => growing.unmount());
  place.remove();
  return shown;
}

/** The pipeline keeps what it split last, to reuse when the next text extends it; a text that extends nothing clears that. */
function freshPipeline() {
  parseMarkdownIntoBlocks("\u0000");
}

/** The markup of `text` read whole by a fresh reply view, nothing kept from any reply before it. */
function renderWhole(text: string): string {
  freshPipeline();
  const place = document.createElement("div");
  document.body.append(place);
  const fresh = createRoot(place);
  flushSync(() => fresh.render(<Response>{text}</Response>));
  const html = canonical(place);
  flushSync(() => fresh.unmount());
  place.remove();
  return html;
}

Object.assign(window, { renderReply, drawReply, freshPipeline, renderPeer, clear, renderGrowing, renderWhole });
