// The window's drag strips: a primary-button press directly on an element marked `data-drag-region`
// moves the window, the way a title bar does, and the second press of a double click maximises it or
// gives it back its size. A press on anything inside it that is not itself marked, or on a control (a
// marked button stays a button), is left to the page.
(() => {
  const CONTROLS = "button, a[href], input, textarea, select, label, [contenteditable]:not([contenteditable=false]), [role=button], [role=link]";
  window.addEventListener("mousedown", (event) => {
    const internals = window.__MORVO_INTERNALS__;
    if (!internals || event.button !== 0 || event.defaultPrevented) return;
    const target = event.target;
    if (!(target instanceof Element) || !target.hasAttribute("data-drag-region") || target.closest(CONTROLS)) return;
    event.preventDefault();
    // The press itself carries the count: once the first press has handed the pointer to the window
    // manager's move, its release (and so a dblclick event) may never reach the page.
    const command = event.detail === 2 ? "internal_toggle_maximize" : "start_dragging";
    internals.invoke(`plugin:window|${command}`, {}).catch(() => {});
  });
})();
