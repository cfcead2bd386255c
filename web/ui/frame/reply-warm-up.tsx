// The first reply drawn after launch pays for Markdown code that has never run and for faces of the font
// never used, and the first chat opened for its rows' code; in the real window that made the first chat
// opened take twice as long as the next one. A sample reply in the rows of a made-up chat, drawn once out
// of sight when the shell has settled, pays for all of it before the user opens a chat; it leaves the page
// two frames after its last part. Drawing it takes the page's thread for a moment, so it waits
// for a pause in the user's typing and clicking, and is skipped once a real reply has been drawn. The rows
// come first with a one-line reply and the sample's parts after them: put into the page at once, the rows
// and the whole sample held the page's thread for 120–170 ms in the desktop web view.

import { startTransition, useEffect, useRef, useState } from "react";
import { ThreadRowsWarmUp } from "@/ui/thread/thread-rows-warm-up";

/** How long the page must have had no input (and the shell been there) before the sample is drawn. */
export const WARM_UP_QUIET_MS = 1000;

/**
 * The sample, drawn a part at a time two frames apart: each part meets code of its own for the first time
 * (inline marks, lists and quotes, tables and code), and drawn whole it held the page's thread for 60–90 ms.
 */
const SAMPLE_PARTS = [
  ["## A heading", "", "Some **bold**, *italic* and `inline code`, with a [link](https://example.org/warm-up)."],
  ["- a point", "  - a nested point", "1. a numbered point", "", "> a quoted line"],
  ["| Column | Value |", "| --- | --- |", "| one | 1 |", "", "```ts", "const answer = 42;", "```"],
].map((lines) => lines.join("\n"));

/** The reply the rows are first drawn with, before the sample. */
const ROWS_REPLY = "An *answer*.";

/** `onDone` is told once, when the sample has left or was not needed: the next warm-up may take its turn. */
export function ReplyWarmUp({ onDone }: { onDone?: () => void } = {}) {
  // "rows", then each part of the sample by its index.
  const [phase, setPhase] = useState<"waiting" | "rows" | number | "done">("waiting");
  const done = useRef(onDone);
  done.current = onDone;
  useEffect(() => {
    if (phase !== "done") return;
    // In a task of its own: the next warm-up's first part, run in the task that took the sample away, held
    // the page's thread for both.
    const timer = setTimeout(() => done.current?.(), 0);
    return () => clearTimeout(timer);
  }, [phase]);
  useEffect(() => {
    if (phase === "waiting") {
      let timer = 0;
      const wait = () => {
        clearTimeout(timer);
        // Drawn as a transition, the sample is rendered in slices the page's input can come between.
        timer = window.setTimeout(() => startTransition(() => setPhase(document.querySelector(".prose-vuri") ? "done" : "rows")), WARM_UP_QUIET_MS);
      };
      const inputs = ["keydown", "pointerdown", "wheel"] as const;
      for (const input of inputs) window.addEventListener(input, wait, { capture: true, passive: true });
      wait();
      return () => {
        clearTimeout(timer);
        for (const input of inputs) window.removeEventListener(input, wait, { capture: true });
      };
    }
    if (phase === "done") return;
    const following = phase === "rows" ? 0 : phase + 1;
    const next = following < SAMPLE_PARTS.length ? () => startTransition(() => setPhase(following)) : () => setPhase("done");
    let frame = requestAnimationFrame(() => {
      frame = requestAnimationFrame(next);
    });
    return () => cancelAnimationFrame(frame);
  }, [phase]);
  if (phase === "waiting" || phase === "done") return null;
  return (
    <div aria-hidden inert data-slot="reply-warm-up" className="pointer-events-none fixed top-0 -left-[200vw] w-[40rem]">
      <ThreadRowsWarmUp reply={phase === "rows" ? ROWS_REPLY : SAMPLE_PARTS[phase]} />
    </div>
  );
}
