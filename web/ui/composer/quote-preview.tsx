import { QuoteIcon, XIcon } from "lucide-react";
import type { Quote } from "@/records/controller-types";
import { Button } from "@/kit/button";

/** The quote staged for the next message, on one line, with a way to drop it. */
export function QuotePreview({ quote, onClear }: { quote: Quote; onClear(): void }) {
  const oneLine = quote.text.replace(/\s+/g, " ").trim();
  const tooltip = quote.reply ? `${quote.text}\n\n${quote.reply}` : quote.text;
  return (
    <div data-slot="quote-preview" className="mb-2 flex items-center gap-2 rounded-lg border bg-muted/40 px-3 py-1.5 text-sm">
      <QuoteIcon aria-hidden className="size-4 shrink-0 text-muted-foreground" />
      <span title={tooltip} className="min-w-0 flex-1 truncate text-muted-foreground">
        “{oneLine}”
      </span>
      {quote.reply ? <span className="shrink-0 rounded-full border px-2 text-xs text-muted-foreground">With reply</span> : null}
      <Button type="button" variant="ghost" size="icon-xs" aria-label="Remove quote" onClick={onClear}>
        <XIcon />
      </Button>
    </div>
  );
}
