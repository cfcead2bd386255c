// Widgets: small HTML documents a model writes with show_widget and the thread view runs in sandboxed
// frames. This module owns the tool's checks, the widget on the reply, the document built around the
// model's HTML and the message protocol between a widget and the page.
//
// Every scan here runs over model-written text, so each one is a single pass (no regular expression that
// can backtrack over a long hostile input).

import type { Widget } from "@/records/controller-types";
import { cutUnits } from "@/records/text-cut";

export const MAX_WIDGET_HTML = 60_000;
export const MAX_WIDGET_TITLE = 80;
export const MAX_WIDGETS_PER_MESSAGE = 2;
export const MAX_WIDGET_ASK = 500;
export const MAX_WIDGET_ERROR = 300;
export const DEFAULT_WIDGET_TITLE = "Widget";

const env = (import.meta.env ?? {}) as Record<string, string | undefined>;

/**
 * The two origins a widget may load scripts from. Build configuration: test builds point it at a loopback
 * server so that the real-window checks can show an allowed script loading.
 */
export const WIDGET_SCRIPT_ORIGINS: readonly [string, string] = readOrigins(env.VITE_MORVO_WIDGET_SCRIPT_ORIGINS);

function readOrigins(value: string | undefined): [string, string] {
  const given = (value ?? "").split(",").map((o) => o.trim().replace(/\/+$/, "")).filter((o) => o !== "");
  if (given.length >= 2) return [given[0], given[1]];
  if (given.length === 1) return [given[0], given[0]];
  return ["https://cdn.jsdelivr.net", "https://unpkg.com"];
}

export interface WidgetTokens {
  text: string;
  muted: string;
  surface: string;
  border: string;
  accent: string;
  font: string;
  scheme?: string;
}

export type WidgetMessage =
  | { kind: "vuri-widget"; type: "height"; height: number }
  | { kind: "vuri-widget"; type: "ask"; text: string }
  | { kind: "vuri-widget"; type: "error"; message: string };

export const WIDGET_SHOWN_NOTE = "The widget is now visible to the person.";

const WARN_EMPTY = "The widget is empty.";
const WARN_SIZE = `The widget is too large; keep it under ${MAX_WIDGET_HTML} characters.`;
const warnExternal = (origins: readonly string[]) =>
  `Only <script src> from ${origins[0]} or ${origins[1]} can load; every other external script, stylesheet and image is blocked, so inline it.`;
const WARN_NETWORK = "Network calls are blocked in the sandbox; embed the data in the page.";
const WARN_FENCES = "The content contains Markdown code fences; return raw HTML only.";

const LOADING_TAGS = new Set(["script", "link", "img", "iframe"]);
const isNameChar = (c: number) => (c >= 48 && c <= 57) || (c >= 65 && c <= 90) || (c >= 97 && c <= 122) || c === 45 || c === 95 || c === 58;
const isSpace = (c: number) => c === 32 || c === 9 || c === 10 || c === 12 || c === 13;

interface ScannedTag {
  name: string;
  attributes: { name: string; value: string; quoted: boolean }[];
  end: number;
}

/** Reads one start tag at `start` (the "<"); the scan ends at its ">" or the end of the text. */
function scanTag(html: string, start: number): ScannedTag | null {
  let i = start + 1;
  const nameStart = i;
  while (i < html.length && isNameChar(html.charCodeAt(i))) i++;
  if (i === nameStart) return null;
  const name = html.slice(nameStart, i).toLowerCase();
  const attributes: ScannedTag["attributes"] = [];
  while (i < html.length && html[i] !== ">") {
    const c = html.charCodeAt(i);
    if (isSpace(c) || html[i] === "/") {
      i++;
      continue;
    }
    const attrStart = i;
    while (i < html.length && !isSpace(html.charCodeAt(i)) && html[i] !== "=" && html[i] !== ">" && html[i] !== "/") i++;
    if (i === attrStart) {
      i++;
      continue;
    }
    const attrName = html.slice(attrStart, i).toLowerCase();
    while (i < html.length && isSpace(html.charCodeAt(i))) i++;
    if (html[i] !== "=") {
      attributes.push({ name: attrName, value: "", quoted: false });
      continue;
    }
    i++;
    while (i < html.length && isSpace(html.charCodeAt(i))) i++;
    const quote = html[i];
    if (quote === '"' || quote === "'") {
      const close = html.indexOf(quote, i + 1);
      const valueEnd = close < 0 ? html.length : close;
      attributes.push({ name: attrName, value: html.slice(i + 1, valueEnd), quoted: true });
      i = close < 0 ? html.length : close + 1;
    } else {
      const valueStart = i;
      while (i < html.length && !isSpace(html.charCodeAt(i)) && html[i] !== ">") i++;
      attributes.push({ name: attrName, value: html.slice(valueStart, i), quoted: false });
    }
  }
  return { name, attributes, end: i };
}

const isAllowedScriptUrl = (url: string, origins: readonly string[]) => origins.some((origin) => url.startsWith(`${origin}/`));

function loadsFromOutside(html: string, origins: readonly string[]): boolean {
  let at = html.indexOf("<");
  while (at >= 0) {
    const tag = scanTag(html, at);
    // Tags never nest, so the next look starts after this one: each character is read once.
    const next = tag ? Math.max(tag.end, at + 1) : at + 1;
    if (tag && LOADING_TAGS.has(tag.name)) {
      for (const attribute of tag.attributes) {
        if (!attribute.quoted || (attribute.name !== "src" && attribute.name !== "href")) continue;
        const value = attribute.value.toLowerCase();
        if (!value.startsWith("http:") && !value.startsWith("https:")) continue;
        if (tag.name === "script" && attribute.name === "src" && isAllowedScriptUrl(attribute.value, origins)) continue;
        return true;
      }
    }
    at = html.indexOf("<", next);
  }
  return false;
}

const NETWORK_WORDS = /\b(?:fetch|XMLHttpRequest|WebSocket|EventSource)\b/;

export function lintWidgetHtml(html: string, origins: readonly string[] = WIDGET_SCRIPT_ORIGINS): string[] {
  const warnings: string[] = [];
  if (html.trim() === "") warnings.push(WARN_EMPTY);
  if (html.length > MAX_WIDGET_HTML) warnings.push(WARN_SIZE);
  if (loadsFromOutside(html, origins)) warnings.push(warnExternal(origins));
  if (NETWORK_WORDS.test(html)) warnings.push(WARN_NETWORK);
  if (html.includes("```")) warnings.push(WARN_FENCES);
  return warnings;
}

export function showWidgetResult(html: string, origins: readonly string[] = WIDGET_SCRIPT_ORIGINS): string {
  const warnings = lintWidgetHtml(html, origins);
  return JSON.stringify(warnings.length > 0 ? { shown: false, warnings } : { shown: true, note: WIDGET_SHOWN_NOTE });
}

export function parseWidgetCall(input: unknown): Widget | undefined {
  if (input === null || typeof input !== "object" || Array.isArray(input)) return undefined;
  const { title, html } = input as Record<string, unknown>;
  if (typeof html !== "string" || html.trim() === "" || html.length > MAX_WIDGET_HTML) return undefined;
  const name = typeof title === "string" ? cutUnits(title.trim(), MAX_WIDGET_TITLE) : "";
  return { title: name === "" ? DEFAULT_WIDGET_TITLE : name, html };
}

const REJECTED = /"shown"\s*:\s*false/;

export function isWidgetRejected(output: unknown): boolean {
  const text = typeof output === "string" ? output : (JSON.stringify(output) ?? "");
  return REJECTED.test(text);
}

const stripCss = (value: string) => value.replace(/[<>{};]/g, "");

export function widgetTokensCss(tokens: WidgetTokens): string {
  return (
    `:root{--vuri-text:${stripCss(tokens.text)};--vuri-muted:${stripCss(tokens.muted)};--vuri-surface:${stripCss(tokens.surface)}` +
    `;--vuri-border:${stripCss(tokens.border)};--vuri-accent:${stripCss(tokens.accent)};color-scheme:${tokens.scheme || "light dark"}}`
  );
}

// The widget's side of the protocol. It posts to the parent window only; the host's message handler is
// never its way out (the host refuses every frame but our page's top frame anyway).
const BRIDGE_SCRIPT = `(function(){
var last=-1,failed=false;
function post(m){try{m.kind="vuri-widget";var rn=window.ReactNativeWebView;if(rn&&typeof rn.postMessage==="function"){rn.postMessage(JSON.stringify(m));return;}window.parent.postMessage(m,"*");}catch(e){}}
window.addEventListener("message",function(e){try{var d=e.data;if(e.source!==window.parent||!d||d.kind!=="vuri-widget-tokens"||typeof d.css!=="string")return;var s=document.getElementById("vuri-tokens");if(s)s.textContent=d.css;}catch(x){}});
window.vuri={ask:function(t){post({type:"ask",text:String(t==null?"":t).slice(0,${MAX_WIDGET_ASK})});}};
function fail(m){if(failed)return;failed=true;post({type:"error",message:String(m).slice(0,${MAX_WIDGET_ERROR})});}
window.addEventListener("error",function(e){fail(e&&e.message||"Script error");});
window.addEventListener("unhandledrejection",function(e){var r=e&&e.reason;fail(r&&r.message?r.message:r?r:"Unhandled promise rejection");});
function height(){var b=document.body;if(!b)return;var h=Math.ceil(b.getBoundingClientRect().height);if(h!==last){last=h;post({type:"height",height:h});}}
document.addEventListener("DOMContentLoaded",function(){height();try{new ResizeObserver(height).observe(document.body);}catch(x){}});
window.addEventListener("load",height);
})();`;

function contentSecurityPolicy(origins: readonly string[]): string {
  return [
    "default-src 'none'",
    "img-src data: blob:",
    "style-src 'unsafe-inline'",
    `script-src 'unsafe-inline' ${origins[0]} ${origins[1]}`,
    "font-src data:",
    "media-src data: blob:",
    "connect-src 'none'",
    "form-action 'none'",
    "base-uri 'none'",
  ].join("; ");
}

function headContent(tokens: WidgetTokens): string {
  const font = stripCss(tokens.font) || "system-ui,sans-serif";
  return (
    '<meta charset="utf-8">' +
    '<meta name="viewport" content="width=device-width, initial-scale=1">' +
    `<style id="vuri-tokens">${widgetTokensCss(tokens)}</style>` +
    `<style>html,body{margin:0;background:transparent}body{display:flow-root;padding:14px 16px;font:15px/1.5 ${font};color:var(--vuri-text)}*{box-sizing:border-box}</style>` +
    `<script>${BRIDGE_SCRIPT}</script>`
  );
}

/** A start tag of `name` anywhere in the text, any case: "<html" or "<body" followed by a space, "/" or ">". */
function hasStartTag(html: string, name: string): boolean {
  const lower = html.toLowerCase();
  const opener = `<${name}`;
  for (let at = lower.indexOf(opener); at >= 0; at = lower.indexOf(opener, at + 1)) {
    const after = lower.charCodeAt(at + opener.length);
    if (Number.isNaN(after) || isSpace(after) || after === 47 || after === 62) return true;
  }
  return false;
}

/**
 * The frame's document. The policy is the first thing in it, before any byte the model wrote: our own
 * doctype, html and head start tags open every document, so a model script placed before its own head
 * (or a "<head" hidden in a comment, a script or an attribute) never runs without the policy. A full
 * document follows our head content unchanged; the parser folds its html and head tags into ours.
 */
export function buildWidgetDocument(html: string, tokens: WidgetTokens, origins: readonly string[] = WIDGET_SCRIPT_ORIGINS): string {
  const opening =
    "<!doctype html><html><head>" +
    `<meta http-equiv="Content-Security-Policy" content="${contentSecurityPolicy(origins)}">` +
    headContent(tokens);
  const full = hasStartTag(html, "html") || hasStartTag(html, "body");
  return full ? opening + html : `${opening}</head><body>${html}</body></html>`;
}

export function parseWidgetMessage(data: unknown): WidgetMessage | undefined {
  if (data === null || typeof data !== "object") return undefined;
  const message = data as Record<string, unknown>;
  if (message.kind !== "vuri-widget") return undefined;
  if (message.type === "height") {
    return typeof message.height === "number" && Number.isFinite(message.height)
      ? { kind: "vuri-widget", type: "height", height: message.height }
      : undefined;
  }
  if (message.type === "ask" || message.type === "error") {
    const field = message.type === "ask" ? message.text : message.message;
    if (typeof field !== "string") return undefined;
    const text = cutUnits(field.trim(), message.type === "ask" ? MAX_WIDGET_ASK : MAX_WIDGET_ERROR);
    if (text === "") return undefined;
    return message.type === "ask" ? { kind: "vuri-widget", type: "ask", text } : { kind: "vuri-widget", type: "error", message: text };
  }
  return undefined;
}

export const WIDGET_GUIDANCE = `Interactive answers: call show_widget to answer with a small interactive widget drawn inline in your reply. Reach for it when something the person can operate beats prose: a calculator or splitter, a slider that changes a chart, a side-by-side comparison with weights, a simulation, a small game, a checklist that counts what is ticked, a dashboard, or a step-through explainer. Keep plain text for simple facts, code and conversation, and do not repeat in prose what the widget shows. Write an HTML fragment (no <html> wrapper) with inline <style> and <script>, giving it a short title. It runs sandboxed with no network access, so embed any data and draw charts with inline SVG or canvas, or with a <script src> from ${WIDGET_SCRIPT_ORIGINS[0]} or ${WIDGET_SCRIPT_ORIGINS[1]}. Make it fit a narrow column and let its height follow its content. The widget already sits in a titled card that adds 16px of padding, so do not draw your own outer card, border, shadow, background, max-width or margin: let your content fill the full width and use headings and spacing instead. Use a small card only for something nested inside, such as one result among several. Style it with the host variables so it matches the chat in light and dark: var(--vuri-text), var(--vuri-muted), var(--vuri-surface), var(--vuri-border) and var(--vuri-accent); leave the page background transparent. Keep it compact, under about 400 lines. Say what you need in text first, call show_widget once, then add a sentence or two after it. If show_widget returns warnings, fix them and call it again. window.vuri.ask(text) asks the person to send a follow-up message to you; they confirm it first, so use it for a button like "Explain this result". The widget lives in this chat only, so do not offer to save or export it.`;
