// The entry the real-window widget checks bundle and mount (only test builds carry it): the frame as the
// thread view will show it.
import { createElement } from "react";
import { createRoot } from "react-dom/client";
import { WidgetFrame, type WidgetFrameProps } from "@/ui/thread/widget-frame";

/** Mounts the frames into `container`; the answer re-renders them with new props. */
export function mountWidgets(container: HTMLElement, widgets: WidgetFrameProps[]) {
  const root = createRoot(container);
  const show = (list: WidgetFrameProps[]) =>
    root.render(createElement("div", null, ...list.map((props, i) => createElement(WidgetFrame, { key: i, ...props }))));
  show(widgets);
  return show;
}
