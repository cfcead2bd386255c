// A page that holds nothing but the reply view, so Chromium tests and the rendering benchmark can put a
// reply into it and time the same text through a plain CommonMark conversion beside it.
import { flushSync } from "react-dom";
import { createRoot, type Root } from "react-dom/client";
import { HtmlRenderer, Parser } from "commonmark";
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

Object.assign(window, { renderReply, renderPeer, clear });
