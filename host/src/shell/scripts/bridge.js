// The host's own end of the bridge, injected by the host into the top frame of its own page only, in a
// script world of its own. Only scripts of that world see the message handler that the host serves, so a
// frame inside the page (a widget, a page of another origin) can never post to it, whatever it knows; and
// what the host delivers runs in this world, where a page that is not ours has nothing to receive it.
// The page's internals (main world) talk to this script through events on the document.
(() => {
  if (window.__MORVO_BRIDGE__) return;
  const token = "__MORVO_TOKEN__";
  const handler = window.webkit.messageHandlers.morvoBridge;
  // Deliveries name the document they are for: one meant for a document that a reload or a navigation
  // replaced finds another number here and is dropped.
  const documentId = Array.from(crypto.getRandomValues(new Uint8Array(16)), (b) => b.toString(16).padStart(2, "0")).join("");
  const post = (message) => handler.postMessage({ token, document: documentId, ...message });
  const announce = () => post({ hello: true }).catch(() => {});
  announce();
  // A page brought back from the back-forward cache runs no script again, so it announces itself anew.
  addEventListener("pageshow", (event) => {
    if (event.persisted) announce();
  });

  const tell = (type, detail) => document.dispatchEvent(new CustomEvent(type, { detail }));

  // detail: the call's number, a line feed, then the call as JSON text ({id, cmd, args}).
  document.addEventListener("morvo:call", (event) => {
    const detail = String(event.detail);
    const cut = detail.indexOf("\n");
    const id = detail.slice(0, cut);
    post({ call: detail.slice(cut + 1) }).then(
      (taken) => tell("morvo:taken", `${id}\n${JSON.stringify(taken ?? { ok: false, error: "no reply" })}`),
      (error) => tell("morvo:taken", `${id}\n${JSON.stringify({ ok: false, error: String(error?.message ?? error) })}`),
    );
  });

  // Whether a widget of the page is on screen (detail "on" or "off"): the host's watchdog acts only then.
  document.addEventListener("morvo:widgets", (event) => {
    post({ widgets: event.detail === "on" ? "on" : "off" }).catch(() => {});
  });

  Object.defineProperty(window, "__MORVO_BRIDGE__", {
    value: Object.freeze({
      deliver(target, items) {
        if (target === documentId) tell("morvo:deliver", items);
      },
    }),
  });
})();
