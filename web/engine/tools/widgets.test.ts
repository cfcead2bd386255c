import { describe, expect, it } from "vitest";
import {
  buildWidgetDocument,
  isWidgetRejected,
  lintWidgetHtml,
  parseWidgetCall,
  parseWidgetMessage,
  showWidgetResult,
  WIDGET_GUIDANCE,
  widgetTokensCss,
  type WidgetTokens,
} from "./widgets";

const ORIGINS = ["https://cdn.one.example", "https://cdn.two.example"] as const;
const EXTERNAL =
  "Only <script src> from https://cdn.one.example or https://cdn.two.example can load; every other external script, stylesheet and image is blocked, so inline it.";
const NETWORK = "Network calls are blocked in the sandbox; embed the data in the page.";
const FENCES = "The content contains Markdown code fences; return raw HTML only.";
const SIZE = "The widget is too large; keep it under 60000 characters.";
const EMPTY = "The widget is empty.";

const tokens: WidgetTokens = {
  text: "rgb(20, 20, 20)",
  muted: "color-mix(in srgb, rgb(20, 20, 20) 62%, transparent)",
  surface: "s",
  border: "b",
  accent: "#2F5D46",
  font: "Inter, sans-serif",
  scheme: "light",
};

describe("widget lint", () => {
  it.each<[string, string, string[]]>([
    ["a plain fragment", "<div>ok</div>", []],
    ["blank", "  \n ", [EMPTY]],
    ["exactly the limit", "a".repeat(60_000), []],
    ["one over the limit", "a".repeat(60_001), [SIZE]],
    ["an https image", '<img src="https://x.example/a.png">', [EXTERNAL]],
    ["the same image as a data URL", '<img src="data:image/png;base64,AAAA">', []],
    ["a script from an allowed origin", '<script src="https://cdn.one.example/chart.js"></script>', []],
    ["a script from the second origin, single quotes", "<SCRIPT SRC='https://cdn.two.example/x.js'></SCRIPT>", []],
    ["a stylesheet from an allowed origin", '<link rel="stylesheet" href="https://cdn.one.example/a.css">', [EXTERNAL]],
    ["an origin without its slash", '<script src="https://cdn.one.example.evil.test/x.js"></script>', [EXTERNAL]],
    ["an http iframe in capitals", '<IFRAME src="http://x.example/"></IFRAME>', [EXTERNAL]],
    ["an unquoted address is not checked", "<img src=https://x.example/a.png>", []],
    ["an anchor is not a loading tag", '<a href="https://x.example/">x</a>', []],
    ["fetch as a word", "<script>fetch('/x')</script>", [NETWORK]],
    ["each network word", "new WebSocket(u); new EventSource(u); new XMLHttpRequest()", [NETWORK]],
    ["words that only contain them", "prefetch fetched myWebSocket", []],
    ["another case is not the word", "Fetch the water", []],
    ["code fences", "```html\n<div></div>\n```", [FENCES]],
    ["everything at once", '```<img src="https://x/">fetch(' + "a".repeat(60_000), [SIZE, EXTERNAL, NETWORK, FENCES]],
  ])("%s", (_name, html, warnings) => {
    expect(lintWidgetHtml(html, ORIGINS)).toEqual(warnings);
  });

  it.each<[string, string]>([
    ["unclosed tags", "<script src=".repeat(30_000)],
    ["open quotes", '<img src="'.repeat(20_000)],
    ["many angle brackets", "<".repeat(200_000)],
    ["words around the network names", "fetchfetch ".repeat(20_000)],
    ["a shown-false look-alike", '"shown"' + " ".repeat(200_000) + ":"],
  ])("stays fast on %s", (_name, html) => {
    const started = performance.now();
    lintWidgetHtml(html, ORIGINS);
    isWidgetRejected(html);
    buildWidgetDocument(html, tokens, ORIGINS);
    // A quadratic scan of these inputs takes minutes; linear ones take milliseconds.
    expect(performance.now() - started).toBeLessThan(5_000);
  });

  it("answers the tool with its warnings or the shown note", () => {
    expect(JSON.parse(showWidgetResult('<img src="https://x/a.png">', ORIGINS))).toEqual({ shown: false, warnings: [EXTERNAL] });
    expect(JSON.parse(showWidgetResult("<b>hi</b>", ORIGINS))).toEqual({ shown: true, note: "The widget is now visible to the person." });
  });
});

describe("the widget of a call", () => {
  it.each<[string, unknown, unknown]>([
    ["a titled widget", { title: "  Tip split ", html: "<b>x</b>" }, { title: "Tip split", html: "<b>x</b>" }],
    ["a title of spaces", { title: "   ", html: "x" }, { title: "Widget", html: "x" }],
    ["a title that is not text", { title: 5, html: "x" }, { title: "Widget", html: "x" }],
    ["a long title", { title: "t".repeat(100), html: "x" }, { title: "t".repeat(80), html: "x" }],
    ["exactly 60,000 characters", { html: "h".repeat(60_000) }, { title: "Widget", html: "h".repeat(60_000) }],
    ["60,001 characters", { html: "h".repeat(60_001) }, undefined],
    ["blank html", { html: " " }, undefined],
    ["html that is not text", { html: 3 }, undefined],
    ["not an object", "x", undefined],
    ["null", null, undefined],
  ])("%s", (_name, input, widget) => {
    expect(parseWidgetCall(input)).toEqual(widget);
  });

  it.each<[unknown, boolean]>([
    ['{"shown": false, "warnings": []}', true],
    ['{"shown" :\n false}', true],
    ['{"shown":true}', false],
    [{ shown: false }, true],
    [{ shown: true }, false],
    ["not json at all", false],
  ])("reads %j as rejected: %s", (output, rejected) => {
    expect(isWidgetRejected(output)).toBe(rejected);
  });
});

describe("the widget document", () => {
  const policy =
    `<meta http-equiv="Content-Security-Policy" content="default-src 'none'; img-src data: blob:; style-src 'unsafe-inline'; ` +
    `script-src 'unsafe-inline' https://cdn.one.example https://cdn.two.example; font-src data:; media-src data: blob:; ` +
    `connect-src 'none'; form-action 'none'; base-uri 'none'">`;
  const opening = `<!doctype html><html><head>${policy}`;

  it("wraps a fragment: policy, charset, viewport, tokens, base style, bridge, then the body", () => {
    const doc = buildWidgetDocument("<p>hi</p>", tokens, ORIGINS);
    expect(doc.startsWith(opening)).toBe(true);
    const rest = doc.slice(opening.length);
    const head = rest.slice(0, rest.indexOf("</head>"));
    expect(head.startsWith('<meta charset="utf-8"><meta name="viewport" content="width=device-width, initial-scale=1">')).toBe(true);
    expect(head).toContain(`<style id="vuri-tokens">${widgetTokensCss(tokens)}</style>`);
    expect(head).toContain(
      "<style>html,body{margin:0;background:transparent}body{display:flow-root;padding:14px 16px;font:15px/1.5 Inter, sans-serif;color:var(--vuri-text)}*{box-sizing:border-box}</style>",
    );
    expect(head.indexOf("vuri-tokens")).toBeLessThan(head.indexOf("display:flow-root"));
    expect(head.indexOf("display:flow-root")).toBeLessThan(head.indexOf("<script>"));
    expect(head.endsWith("</script>")).toBe(true);
    expect(rest.endsWith("</head><body><p>hi</p></body></html>")).toBe(true);
  });

  it.each<[string, string]>([
    ["a script before <head>", '<html><script>fetch("http://x")</script><head><title>t</title></head><body>b</body></html>'],
    ["<head in a comment", "<html><!-- <head> --><script>steal()</script><head></head><body></body></html>"],
    ["<head in a script", '<html><script>var s="<head>";</script><body>x</body></html>'],
    ["<head in an attribute", '<html><body data-x="<head>"><script>go()</script></body></html>'],
    ["<header> without <head>", "<html><header>h</header><script>go()</script></html>"],
    ["no html tag, only body", "<script>early()</script><body>x</body>"],
    ["upper case", "<!DOCTYPE HTML><HTML><SCRIPT>go()</SCRIPT><HEAD></HEAD><BODY></BODY></HTML>"],
  ])("puts the policy before everything the model wrote: %s", (_name, html) => {
    const doc = buildWidgetDocument(html, tokens, ORIGINS);
    expect(doc.startsWith(opening)).toBe(true);
    // The model's document follows our head content unchanged.
    expect(doc.endsWith(html)).toBe(true);
    expect(doc.indexOf(html)).toBeGreaterThan(doc.indexOf("</script>"));
  });

  it("takes <header>, <htmlx> and <bodyguard> for a fragment", () => {
    for (const html of ["<header>h</header>", "<htmlx>", "<bodyguard>"]) {
      expect(buildWidgetDocument(html, tokens, ORIGINS).endsWith(`<body>${html}</body></html>`)).toBe(true);
    }
  });

  it("keeps markup out of the token and font values", () => {
    const css = widgetTokensCss({ ...tokens, text: "red;}</style><script>x()</script>", scheme: undefined });
    expect(css).toBe(
      ":root{--vuri-text:red/stylescriptx()/script;--vuri-muted:color-mix(in srgb, rgb(20, 20, 20) 62%, transparent);--vuri-surface:s;--vuri-border:b;--vuri-accent:#2F5D46;color-scheme:light dark}",
    );
    const doc = buildWidgetDocument("x", { ...tokens, font: "</style><script>y()</script>" }, ORIGINS);
    expect(doc).toContain("font:15px/1.5 /stylescripty()/script;");
    expect(buildWidgetDocument("x", { ...tokens, font: "" }, ORIGINS)).toContain("font:15px/1.5 system-ui,sans-serif;");
  });
});

describe("messages from a widget", () => {
  it.each<[string, unknown, unknown]>([
    ["a height", { kind: "vuri-widget", type: "height", height: 240 }, { kind: "vuri-widget", type: "height", height: 240 }],
    ["a height of NaN", { kind: "vuri-widget", type: "height", height: NaN }, undefined],
    ["an infinite height", { kind: "vuri-widget", type: "height", height: Infinity }, undefined],
    ["a height as text", { kind: "vuri-widget", type: "height", height: "240" }, undefined],
    ["an ask", { kind: "vuri-widget", type: "ask", text: "  Explain  " }, { kind: "vuri-widget", type: "ask", text: "Explain" }],
    ["an ask of 600", { kind: "vuri-widget", type: "ask", text: "a".repeat(600) }, { kind: "vuri-widget", type: "ask", text: "a".repeat(500) }],
    ["a blank ask", { kind: "vuri-widget", type: "ask", text: "   " }, undefined],
    ["an ask without text", { kind: "vuri-widget", type: "ask" }, undefined],
    ["an error", { kind: "vuri-widget", type: "error", message: " boom " }, { kind: "vuri-widget", type: "error", message: "boom" }],
    ["an error of 400", { kind: "vuri-widget", type: "error", message: "e".repeat(400) }, { kind: "vuri-widget", type: "error", message: "e".repeat(300) }],
    ["another kind", { kind: "other", type: "height", height: 5 }, undefined],
    ["another type", { kind: "vuri-widget", type: "navigate", url: "x" }, undefined],
    ["a text", "vuri-widget", undefined],
    ["null", null, undefined],
  ])("%s", (_name, data, message) => {
    expect(parseWidgetMessage(data)).toEqual(message);
  });
});

it("names both script origins in the guidance", () => {
  expect(WIDGET_GUIDANCE).toMatch(/^Interactive answers: call show_widget/);
  expect(WIDGET_GUIDANCE).toMatch(/<script src> from https:\/\/\S+ or https:\/\/\S+\. Make it fit/);
});
