// The window's drag strips: a primary-button press directly on an element marked `data-drag-region`
// moves the window, the way a title bar does. A press on anything inside it that is not itself marked, or
// on a control (a marked button stays a button), is left to the page.
(() => {
  const CONTROLS = "button, a[href], input, textarea, select, label, [contenteditable]:not([contenteditable=false]), [role=button], [role=link]";
  window.addEventListener("mousedown", (event) => {
    const internals = window.__MORVO_INTERNALS__;
    if (!internals || event.button !== 0 || event.defaultPrevented) return;
    const target = event.target;
    if (!(target instanceof Element) || !target.hasAttribute("data-drag-region") || target.closest(CONTROLS)) return;
    event.preventDefault();
    internals.invoke("plugin:window|start_dragging", {}).catch(() => {});
  });
})();
