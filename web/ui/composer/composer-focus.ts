// Handing the user back to typing. Closing a composer menu, starting an edit or answering a card that waited
// below the messages all end with the caret in the message box, so the next key goes to the message and
// not to whatever button happened to hold the focus.

const FIELD = "[data-slot=composer] textarea[aria-label=Message]";

/** The message box on screen, if any. */
export function composerField(root: ParentNode = document): HTMLTextAreaElement | null {
  return root.querySelector<HTMLTextAreaElement>(FIELD);
}

/**
 * Focuses the message box in the next frame, once the render that led here (a new draft, a card gone) is on
 * screen. "end" puts the caret after the text; "keep" leaves the selection as it is.
 */
export function focusComposer(caret: "end" | "keep" = "keep"): void {
  requestAnimationFrame(() => {
    const field = composerField();
    if (!field || field.disabled) return;
    field.focus({ preventScroll: true });
    if (caret === "end") field.setSelectionRange(field.value.length, field.value.length);
  });
}
