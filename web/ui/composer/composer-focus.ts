// Handing the user back to typing. Closing a composer menu, starting an edit or answering a card that waited
// below the messages all end with the caret in the message box, so the next key goes to the message and
// not to whatever button happened to hold the focus.

const FIELD = "[data-slot=composer] textarea[aria-label=Message]";

/** The message box on screen, if any. */
export function composerField(root: ParentNode = document): HTMLTextAreaElement | null {
  return root.querySelector<HTMLTextAreaElement>(FIELD);
}

/** For how long, and how often, the message box keeps its claim on the focus while a closing menu settles. */
const HOLD_MS = 1500;
const CHECK_MS = 50;

/**
 * Nothing holds the focus, or a closing menu does (its close animation keeps it), or the button that opened
 * it. Text the user selected on the page holds it too: taking the focus would drop that selection.
 */
function focusIsFree(active: Element | null): boolean {
  const selection = document.getSelection();
  if (selection && !selection.isCollapsed && active === document.body) return false;
  return active === null || active === document.body || active.closest("[role=menu], [aria-haspopup=menu][data-state=closed]") !== null;
}

/**
 * Focuses the message box once the render that led here (a new draft, a card gone) is done, and
 * takes it back for a moment while a closing menu or its button still reaches for it; it stops as soon
 * as the user puts the focus somewhere else. "end" puts the caret after the text; "keep" leaves the
 * selection as it is.
 */
export function focusComposer(caret: "end" | "keep" = "keep"): void {
  const until = Date.now() + HOLD_MS;
  let first = true;
  // A press anywhere is the user choosing where to go next.
  let pressed = false;
  const press = () => (pressed = true);
  document.addEventListener("pointerdown", press, { capture: true, once: true });
  const attempt = () => {
    if (pressed) return;
    const field = composerField();
    const active = document.activeElement;
    // A box being drawn again (or briefly disabled) is waited for.
    if (field && !field.disabled && active !== field) {
      if (!first && !focusIsFree(active)) return;
      field.focus({ preventScroll: true });
      if (caret === "end" && first) field.setSelectionRange(field.value.length, field.value.length);
      first = false;
    } else if (field && active === field) {
      first = false;
    }
    if (Date.now() < until) setTimeout(attempt, CHECK_MS);
    else document.removeEventListener("pointerdown", press, { capture: true });
  };
  // A timer, not an animation frame: frames can lag far behind on a busy machine, and the render that led
  // here is committed before any timer runs.
  setTimeout(attempt, 0);
}
