import { useCallback, useLayoutEffect, useRef, type ComponentProps, type Ref } from "react";
import { mergeClassNames } from "./utils";

function contentSizingSupported(): boolean {
  return typeof CSS !== "undefined" && typeof CSS.supports === "function" && CSS.supports("field-sizing", "content");
}

// Engines without `field-sizing` (the desktop shell's web view among them) keep a text area at its first
// height; there the height follows the content by hand, within the min and max heights of its classes.
// Content taller than the field shows as a scroll height over its client height. Then the field only grows,
// and when it already stands at its max height nothing changes at all: the web view lays out a field's whole
// text for each measure, so a draft of megabytes was laid out three times per key, now once. Only content
// that may have shrunk (no overflow) is measured afresh from an auto height.
function fitToContent(field: HTMLTextAreaElement) {
  const style = window.getComputedStyle(field);
  const borders = (parseFloat(style.borderTopWidth) || 0) + (parseFloat(style.borderBottomWidth) || 0);
  const content = field.scrollHeight;
  if (content > field.clientHeight) {
    const most = parseFloat(style.maxHeight);
    if (Number.isFinite(most) && field.offsetHeight >= most) return;
    field.style.height = `${content + borders}px`;
    return;
  }
  field.style.height = "auto";
  field.style.height = `${field.scrollHeight + borders}px`;
}

function assignRef<T>(ref: Ref<T> | undefined, value: T | null) {
  if (typeof ref === "function") ref(value);
  else if (ref) ref.current = value;
}

/** A multi-line field that grows with its content from 4 rem. */
export function Textarea({ className, ref, onInput, ...props }: ComponentProps<"textarea">) {
  const merged = mergeClassNames(
    "field-sizing-content flex min-h-16 w-full rounded-md border border-input bg-transparent px-3 py-2 text-base shadow-xs outline-none transition-[color,box-shadow] placeholder:text-muted-foreground focus-visible:border-ring focus-visible:ring-[3px] focus-visible:ring-ring/50 disabled:cursor-not-allowed disabled:opacity-50 aria-invalid:border-destructive aria-invalid:ring-destructive/20 md:text-sm dark:bg-input/30 dark:aria-invalid:ring-destructive/40",
    className,
  );
  const growsByHand = merged.split(" ").includes("field-sizing-content") && !contentSizingSupported();
  const field = useRef<HTMLTextAreaElement | null>(null);
  const setField = useCallback(
    (node: HTMLTextAreaElement | null) => {
      field.current = node;
      assignRef(ref, node);
    },
    [ref],
  );

  // What the height was last fitted to. Measuring makes the web view lay out the whole page there and then,
  // and a field renders with every change around it (the composer with each chat opened and each piece of a
  // streaming reply): a render that changes none of what shapes the height leaves it as it is.
  const fitted = useRef<{ value: string; className: string; placeholder: string } | undefined>(undefined);
  const fit = useCallback((node: HTMLTextAreaElement) => {
    fitToContent(node);
    fitted.current = { value: node.value, className: node.className, placeholder: node.placeholder };
  }, []);

  // A value set from outside (a picked prompt, dictation, a cleared draft) changes the height as much as
  // typing does.
  useLayoutEffect(() => {
    const node = field.current;
    if (!growsByHand || !node) return;
    const last = fitted.current;
    if (last && last.value === node.value && last.className === node.className && last.placeholder === node.placeholder) return;
    fit(node);
  });

  // A change of width re-wraps the text.
  useLayoutEffect(() => {
    const node = field.current;
    if (!growsByHand || !node || typeof ResizeObserver === "undefined") return;
    let width = node.clientWidth;
    const observer = new ResizeObserver(() => {
      if (node.clientWidth === width) return;
      width = node.clientWidth;
      fit(node);
    });
    observer.observe(node);
    return () => observer.disconnect();
  }, [growsByHand, fit]);

  return (
    <textarea
      ref={setField}
      data-slot="textarea"
      className={merged}
      onInput={(event) => {
        if (growsByHand) fit(event.currentTarget);
        onInput?.(event);
      }}
      {...props}
    />
  );
}
