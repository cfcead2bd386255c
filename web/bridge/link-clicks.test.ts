// @vitest-environment happy-dom
// @vitest-environment-options {"url": "morvo://localhost/index.html"}
// The opener's link-click script, as the host injects it into every page of the app, against a table of
// clicks.
import { beforeAll, beforeEach, describe, expect, it } from "vitest";
import source from "../../host/src/shell/scripts/link-clicks.js?raw";
const invoked: Array<{ cmd: string; args: unknown }> = [];
let preventedWhenLeft: boolean | undefined;

beforeAll(() => {
  (window as any).__MORVO_INTERNALS__ = {
    invoke: (cmd: string, args: unknown) => {
      invoked.push({ cmd, args });
      return Promise.reject("Command plugin:opener|open_url not allowed by ACL");
    },
  };
  new Function(source)();
  // Registered after the script's listener, so it sees what the script decided; it then stops the test
  // document from actually navigating.
  window.addEventListener("click", (event) => {
    preventedWhenLeft = event.defaultPrevented;
    event.preventDefault();
  });
});

beforeEach(() => {
  invoked.length = 0;
  preventedWhenLeft = undefined;
  document.head.innerHTML = "";
  document.body.innerHTML = "";
});

interface Click {
  name: string;
  html: string;
  init?: MouseEventInit;
  base?: string;
  preventFirst?: boolean;
  shadow?: boolean;
  opened: string | null; // the address handed to the opener, or null when the click is left alone
}

const clicks: Click[] = [
  { name: "target _blank, https", html: `<a href="https://example.com/x?y=1" target="_blank">x</a>`, opened: "https://example.com/x?y=1" },
  { name: "target _blank, http (handed on, refused by the grants)", html: `<a href="http://example.com/" target="_blank">x</a>`, opened: "http://example.com/" },
  { name: "target _blank, mailto", html: `<a href="mailto:a@example.com" target="_blank">x</a>`, opened: "mailto:a@example.com" },
  { name: "target _blank, tel", html: `<a href="tel:+441234567" target="_blank">x</a>`, opened: "tel:+441234567" },
  { name: "target _blank, javascript:", html: `<a href="javascript:void(0)" target="_blank">x</a>`, opened: null },
  { name: "target _blank, file:", html: `<a href="file:///etc/hosts" target="_blank">x</a>`, opened: null },
  { name: "target _blank, relative link on our own scheme", html: `<a href="/settings" target="_blank">x</a>`, opened: null },
  { name: "no target, no modifier: navigates in place", html: `<a href="https://example.com/">x</a>`, opened: null },
  { name: "target _self", html: `<a href="https://example.com/" target="_self">x</a>`, opened: null },
  { name: "Control held", html: `<a href="https://example.com/c">x</a>`, init: { ctrlKey: true }, opened: "https://example.com/c" },
  { name: "Shift held", html: `<a href="https://example.com/s">x</a>`, init: { shiftKey: true }, opened: "https://example.com/s" },
  { name: "Command held", html: `<a href="https://example.com/" target="_blank">x</a>`, init: { metaKey: true }, opened: null },
  { name: "Option held", html: `<a href="https://example.com/" target="_blank">x</a>`, init: { altKey: true }, opened: null },
  { name: "middle button", html: `<a href="https://example.com/" target="_blank">x</a>`, init: { button: 1 }, opened: null },
  { name: "secondary button", html: `<a href="https://example.com/" target="_blank">x</a>`, init: { button: 2 }, opened: null },
  { name: "base target _blank", html: `<a href="https://example.com/b">x</a>`, base: "_blank", opened: "https://example.com/b" },
  { name: "own target wins over the base target", html: `<a href="https://example.com/" target="_self">x</a>`, base: "_blank", opened: null },
  { name: "already prevented by the page", html: `<a href="https://example.com/" target="_blank">x</a>`, preventFirst: true, opened: null },
  { name: "anchor without href", html: `<a target="_blank">x</a>`, opened: null },
  { name: "click on an element inside the anchor", html: `<a href="https://example.com/in" target="_blank"><span><b>x</b></span></a>`, opened: "https://example.com/in" },
  { name: "no anchor at all", html: `<button>x</button>`, opened: null },
  { name: "anchor in shadow DOM", html: `<a href="https://example.com/shadow" target="_blank"><i>x</i></a>`, shadow: true, opened: "https://example.com/shadow" },
];

describe("link clicks", () => {
  it.each(clicks)("$name", (click) => {
    if (click.base) document.head.innerHTML = `<base target="${click.base}">`;
    let root: ParentNode = document.body;
    if (click.shadow) {
      const host = document.createElement("div");
      document.body.append(host);
      root = host.attachShadow({ mode: "open" });
    }
    const holder = document.createElement("div");
    holder.innerHTML = click.html;
    root.append(...Array.from(holder.childNodes));
    const innermost = (root.querySelector("b, i, span, a, button") ?? root.firstChild) as Element;
    if (click.preventFirst) innermost.addEventListener("click", (event) => event.preventDefault(), { once: true });

    const event = new MouseEvent("click", { bubbles: true, cancelable: true, composed: true, button: 0, ...click.init });
    innermost.dispatchEvent(event);

    if (click.opened === null) {
      expect(invoked).toEqual([]);
      expect(preventedWhenLeft).toBe(!!click.preventFirst);
    } else {
      expect(invoked).toEqual([{ cmd: "plugin:opener|open_url", args: { url: click.opened } }]);
      expect(preventedWhenLeft).toBe(true);
    }
  });
});
