// Link clicks in the page: a link meant for a new window (target "_blank", or Control or Shift held) with
// an http, https, mailto or tel address goes to the opener plugin instead of navigating the web view. The
// grants admit only https addresses to the opener, so the others are refused and nothing opens.
(() => {
  const schemes = ["http:", "https:", "mailto:", "tel:"];
  window.addEventListener("click", (event) => {
    const internals = window.__MORVO_INTERNALS__;
    if (!internals || event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const anchor = event
      .composedPath()
      .find((node) => node instanceof Element && node.localName === "a" && typeof node.href === "string");
    if (!anchor || !anchor.hasAttribute("href") || !anchor.href) return;
    const target = anchor.getAttribute("target") || document.querySelector("base")?.getAttribute("target") || "";
    if (target !== "_blank" && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try {
      url = new URL(anchor.href);
    } catch {
      return;
    }
    if (!schemes.includes(url.protocol)) return;
    event.preventDefault();
    internals.invoke("plugin:opener|open_url", { url: url.href }).catch(() => {});
  });
})();
