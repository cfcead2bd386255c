// One widget of a reply in a sandboxed frame: themed with the page's colours, sized by the widget within
// fixed bounds, and with the widget's requests and errors turned into actions the user confirms.

import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { Button } from "@/kit/button";
import { buildWidgetDocument, parseWidgetMessage, widgetTokensCss, type WidgetTokens } from "@/engine/tools/widgets";
import { widgetRunKeys } from "./widget-run-keys";
import { widgetOnScreen } from "./widgets-on-screen";

export const WIDGET_MIN_HEIGHT = 120;
export const WIDGET_MAX_HEIGHT = 900;

export interface WidgetFrameProps {
  title: string;
  html: string;
  /** Sends a chat message for the widget; absent while a reply streams, and then nothing is offered. */
  onAsk?: (text: string) => void;
  /** Saves the widget as an artifact; answers false when it did not. */
  onSave?: () => boolean | void | Promise<boolean | void>;
  /** No border and no caption, for previews. */
  bare?: boolean;
  /** The widget's place in the chats; with it, a widget stopped after a hang stays stopped until run again. */
  runKey?: string;
}

/** Oklab to gamma-encoded sRGB, 0-255, clamped. */
function oklabToRgb(l: number, a: number, b: number): [number, number, number] {
  const l_ = (l + 0.3963377774 * a + 0.2158037573 * b) ** 3;
  const m_ = (l - 0.1055613458 * a - 0.0638541728 * b) ** 3;
  const s_ = (l - 0.0894841775 * a - 1.291485548 * b) ** 3;
  const linear = [
    4.0767416621 * l_ - 3.3077115913 * m_ + 0.2309699292 * s_,
    -1.2684380046 * l_ + 2.6097574011 * m_ - 0.3413193965 * s_,
    -0.0041960863 * l_ - 0.7034186147 * m_ + 1.707614701 * s_,
  ];
  const encode = (c: number) => {
    const v = c <= 0.0031308 ? 12.92 * c : 1.055 * Math.max(c, 0) ** (1 / 2.4) - 0.055;
    return Math.round(Math.min(1, Math.max(0, v)) * 255);
  };
  return [encode(linear[0]), encode(linear[1]), encode(linear[2])];
}

const numbersOf = (text: string) => (text.match(/-?\d*\.?\d+(?:e[-+]?\d+)?%?/gi) ?? []).slice(0, 4);
const numberValue = (part: string | undefined, percentScale: number) =>
  part === undefined ? 0 : part.endsWith("%") ? (parseFloat(part) / 100) * percentScale : parseFloat(part);

/** The colour as sRGB red, green and blue whatever notation the web view reports it in. */
export function colourToRgb(colour: string, paint: (colour: string) => [number, number, number] | null = paintPixel): [number, number, number] {
  const painted = paint(colour);
  if (painted) return painted;
  const lower = colour.trim().toLowerCase();
  const parts = numbersOf(lower);
  if (lower.startsWith("oklch(")) {
    const [l, c, h] = [numberValue(parts[0], 1), numberValue(parts[1], 0.4), numberValue(parts[2], 1)];
    const radians = (h * Math.PI) / 180;
    return oklabToRgb(l, c * Math.cos(radians), c * Math.sin(radians));
  }
  if (lower.startsWith("oklab(")) return oklabToRgb(numberValue(parts[0], 1), numberValue(parts[1], 0.4), numberValue(parts[2], 0.4));
  return [numberValue(parts[0], 255), numberValue(parts[1], 255), numberValue(parts[2], 255)];
}

let canvas: HTMLCanvasElement | null = null;
function paintPixel(colour: string): [number, number, number] | null {
  try {
    canvas ??= document.createElement("canvas");
    canvas.width = canvas.height = 1;
    const context = canvas.getContext("2d", { willReadFrequently: true });
    if (!context || typeof context.getImageData !== "function") return null;
    context.clearRect(0, 0, 1, 1);
    context.fillStyle = "#000";
    context.fillStyle = colour;
    context.fillRect(0, 0, 1, 1);
    const [r, g, b, alpha] = context.getImageData(0, 0, 1, 1).data;
    return alpha === 0 ? null : [r, g, b];
  } catch {
    return null;
  }
}

export function readWidgetTokens(element: Element): WidgetTokens {
  const style = getComputedStyle(element);
  const text = style.color;
  const [red, green, blue] = colourToRgb(text);
  const scheme = (0.299 * red + 0.587 * green + 0.114 * blue) / 255 > 0.5 ? "dark" : "light";
  const mix = (percent: number) => `color-mix(in srgb, ${text} ${percent}%, transparent)`;
  return {
    text,
    muted: mix(62),
    surface: mix(5),
    border: mix(16),
    accent: scheme === "dark" ? "#8CC5A5" : "#2F5D46",
    font: style.fontFamily,
    scheme,
  };
}

const sameTokens = (a: WidgetTokens | null, b: WidgetTokens) =>
  a !== null && a.text === b.text && a.font === b.font && a.scheme === b.scheme;

export function WidgetFrame({ title, html, onAsk, onSave, bare = false, runKey }: WidgetFrameProps) {
  const outer = useRef<HTMLDivElement>(null);
  const [stopped, setStopped] = useState(() => runKey !== undefined && widgetRunKeys().isStopped(runKey));
  // Noted before the frame's document can start, so a widget that loops at once is on the list.
  useLayoutEffect(() => {
    if (runKey === undefined || stopped) return;
    const keys = widgetRunKeys();
    keys.shown(runKey);
    return () => keys.hidden(runKey);
  }, [runKey, stopped]);
  useLayoutEffect(() => (stopped ? undefined : widgetOnScreen()), [stopped]);
  const frame = useRef<HTMLIFrameElement>(null);
  const [tokens, setTokens] = useState<WidgetTokens | null>(null);
  const [height, setHeight] = useState(WIDGET_MIN_HEIGHT);
  const [ask, setAsk] = useState("");
  const [error, setError] = useState("");
  const [saved, setSaved] = useState(false);
  const onAskRef = useRef(onAsk);
  onAskRef.current = onAsk;

  useLayoutEffect(() => {
    const element = outer.current;
    if (!element) return;
    const read = () => {
      const next = readWidgetTokens(element);
      setTokens((current) => (sameTokens(current, next) ? current : next));
    };
    read();
    let pending = 0;
    const later = () => {
      cancelAnimationFrame(pending);
      pending = requestAnimationFrame(read);
    };
    const observer = new MutationObserver(later);
    observer.observe(document.documentElement, { attributes: true });
    if (document.body) observer.observe(document.body, { attributes: true });
    const media = typeof matchMedia === "function" ? matchMedia("(prefers-color-scheme: dark)") : null;
    media?.addEventListener("change", later);
    return () => {
      cancelAnimationFrame(pending);
      observer.disconnect();
      media?.removeEventListener("change", later);
    };
  }, []);

  // The document is built from the tokens of the moment the HTML arrives; a theme change only posts new
  // tokens, so the widget keeps its state.
  const tokensRef = useRef(tokens);
  tokensRef.current = tokens;
  const hasTokens = tokens !== null;
  const document_ = useMemo(() => (tokensRef.current ? buildWidgetDocument(html, tokensRef.current) : null), [html, hasTokens]);

  const postTokens = () => {
    const target = frame.current?.contentWindow;
    if (target && tokensRef.current) target.postMessage({ kind: "vuri-widget-tokens", css: widgetTokensCss(tokensRef.current) }, "*");
  };
  useEffect(postTokens, [tokens]);

  useEffect(() => {
    const onMessage = (event: MessageEvent) => {
      if (!frame.current || event.source !== frame.current.contentWindow) return;
      const message = parseWidgetMessage(event.data);
      if (!message) return;
      if (message.type === "height") setHeight(Math.min(WIDGET_MAX_HEIGHT, Math.max(WIDGET_MIN_HEIGHT, message.height)));
      else if (message.type === "ask") {
        if (onAskRef.current) setAsk(message.text);
      } else setError(message.message);
    };
    window.addEventListener("message", onMessage);
    return () => window.removeEventListener("message", onMessage);
  }, []);

  const save = async () => {
    const result = await onSave?.();
    if (result !== false) setSaved(true);
  };

  return (
    <figure
      ref={outer}
      aria-label={title}
      className={bare ? "m-0" : "m-0 overflow-hidden rounded-xl border"}
      data-widget-frame=""
    >
      {!bare && (
        <figcaption className="flex items-center justify-between gap-2 border-b px-3 py-1.5 text-sm">
          <span className="min-w-0 truncate font-medium">{title}</span>
          {onSave && (
            <Button variant="ghost" size="xs" disabled={saved} onClick={() => void save()}>
              {saved ? "Saved" : "Save to Artifacts"}
            </Button>
          )}
        </figcaption>
      )}
      {stopped && runKey !== undefined && (
        <div data-slot="widget-stopped" className="flex flex-wrap items-center gap-2 px-3 py-3 text-sm text-muted-foreground">
          <span className="min-w-0 flex-1">This widget was stopped because the window stopped responding while it was open.</span>
          <Button
            size="xs"
            variant="outline"
            onClick={() => {
              widgetRunKeys().release(runKey);
              setStopped(false);
            }}
          >
            Run again
          </Button>
        </div>
      )}
      {!stopped && document_ !== null && tokens && (
        <iframe
          ref={frame}
          sandbox="allow-scripts"
          srcDoc={document_}
          title={title}
          onLoad={postTokens}
          style={{ border: 0, display: "block", width: "100%", height, colorScheme: tokens.scheme }}
        />
      )}
      {ask !== "" && onAsk && (
        <div role="group" aria-label="Widget request" className="flex flex-wrap items-center gap-2 border-t px-3 py-2 text-sm">
          <span className="min-w-0 flex-1">
            {"Send “"}
            {ask}
            {"”?"}
          </span>
          <Button
            size="xs"
            onClick={() => {
              const text = ask;
              setAsk("");
              onAsk(text);
            }}
          >
            Send
          </Button>
          <Button variant="ghost" size="xs" onClick={() => setAsk("")}>
            Dismiss
          </Button>
        </div>
      )}
      {error !== "" && (
        <div role="alert" className="flex flex-wrap items-center gap-2 border-t bg-destructive/10 px-3 py-2 text-sm text-destructive">
          <span className="min-w-0 flex-1">
            {"This widget hit an error: "}
            {error}
          </span>
          {onAsk && (
            <Button
              size="xs"
              variant="outline"
              onClick={() => {
                const message = error;
                setError("");
                onAsk(`The widget "${title}" hit this error: ${message}. Please fix it.`);
              }}
            >
              Ask to fix
            </Button>
          )}
          <Button variant="ghost" size="xs" onClick={() => setError("")}>
            Dismiss
          </Button>
        </div>
      )}
    </figure>
  );
}
