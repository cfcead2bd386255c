// Tells the host when our page activates a folder input, since the file chooser request WebKitGTK makes
// does not say so. It runs beside the bridge, in the bridge's script world of our top frame only, and the
// host takes the hint for the next chooser alone.
(() => {
  if (window.__MORVO_FOLDER_HINT__) return;
  Object.defineProperty(window, "__MORVO_FOLDER_HINT__", { value: true });
  const token = "__MORVO_TOKEN__";
  const handler = window.webkit.messageHandlers.morvoBridge;
  document.addEventListener(
    "click",
    (event) => {
      const target = event.target;
      if (!(target instanceof HTMLInputElement) || target.type !== "file" || !target.hasAttribute("webkitdirectory")) return;
      handler.postMessage({ token, document: "folder-hint", chooser: "folder" }).catch(() => {});
    },
    true,
  );
})();
