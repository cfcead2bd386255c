// @vitest-environment happy-dom
// @vitest-environment-options {"url": "morvo://localhost/index.html"}
// The window's drag-strip script, as the host injects it into the app's page, against a table of presses.
import { beforeAll, beforeEach, describe, expect, it } from "vitest";
import source from "../../host/src/shell/scripts/drag-regions.js?raw";

const invoked: string[] = [];

beforeAll(() => {
  (window as any).__MORVO_INTERNALS__ = {
    invoke: (cmd: string) => {
      invoked.push(cmd);
      return Promise.resolve(null);
    },
  };
  new Function(source)();
});

beforeEach(() => {
  invoked.length = 0;
  document.body.innerHTML = `
    <header id="strip" data-drag-region>
      <span id="label">plain child</span>
      <div id="marked-child" data-drag-region>marked child</div>
      <button id="button" data-drag-region>marked button</button>
      <button id="toggle"><svg id="icon" data-drag-region></svg></button>
      <a id="link" href="https://example.com/">link</a>
      <div id="role-button" role="button" data-drag-region>role button</div>
      <input id="field" data-drag-region />
    </header>
    <div id="elsewhere">outside</div>`;
});

const presses = [
  { name: "primary press on the marked strip", target: "strip", button: 0, drags: true },
  { name: "primary press on a marked child", target: "marked-child", button: 0, drags: true },
  { name: "press on an unmarked child", target: "label", button: 0, drags: false },
  { name: "press on a marked button", target: "button", button: 0, drags: false },
  { name: "press on a marked icon inside a button", target: "icon", button: 0, drags: false },
  { name: "press on a link", target: "link", button: 0, drags: false },
  { name: "press on a marked element with the button role", target: "role-button", button: 0, drags: false },
  { name: "press on a marked input", target: "field", button: 0, drags: false },
  { name: "press outside any strip", target: "elsewhere", button: 0, drags: false },
  { name: "middle button on the strip", target: "strip", button: 1, drags: false },
  { name: "secondary button on the strip", target: "strip", button: 2, drags: false },
];

describe("drag strips", () => {
  it.each(presses)("$name", ({ target, button, drags }) => {
    const event = new MouseEvent("mousedown", { bubbles: true, cancelable: true, button });
    document.getElementById(target)!.dispatchEvent(event);
    expect(invoked).toEqual(drags ? ["plugin:window|start_dragging"] : []);
    // A drag takes the press, so the page does not also start a text selection from it.
    expect(event.defaultPrevented).toBe(drags);
  });

  it("leaves a press the page already handled alone", () => {
    const strip = document.getElementById("strip")!;
    strip.addEventListener("mousedown", (event) => event.preventDefault(), { once: true });
    strip.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, cancelable: true, button: 0 }));
    expect(invoked).toEqual([]);
  });
});
