// Tells the host whether any widget is on screen. Widgets are the only code of others that runs in the
// page, and the host ends a page that stops answering only while one is there: a page busy with its own
// work is left alone. Told as the count goes from none to some and back, before a frame's document can
// start, so a widget that loops at once is already known.

let shown = 0;

function tell(state: "on" | "off") {
  if (typeof document !== "undefined") document.dispatchEvent(new CustomEvent("morvo:widgets", { detail: state }));
}

/** One widget is on screen until the answered function is called (more calls change nothing). */
export function widgetOnScreen(): () => void {
  if (shown++ === 0) tell("on");
  let gone = false;
  return () => {
    if (gone) return;
    gone = true;
    if (--shown === 0) tell("off");
  };
}
