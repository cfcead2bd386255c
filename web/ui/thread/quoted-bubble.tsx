import type { Message, Quote } from "@/records/controller-types";
import { mergeClassNames } from "@/kit/utils";
import { stripQuotePrefix } from "./quoting";

/** A user message that answers a quote: the passage apart, then the reply to it, then what was typed. */
export function QuotedBubbleContent({ message, quote }: { message: Message; quote: Quote }) {
  const rest = stripQuotePrefix(quote, message.text);
  return (
    <>
      <span className="line-clamp-4 border-l-2 border-muted-foreground/40 pl-2 text-muted-foreground">{quote.text}</span>
      {quote.reply ? <span className="mt-1 block">{quote.reply}</span> : null}
      {rest !== "" ? <span className={mergeClassNames("block", quote.reply ? "mt-2" : "mt-1")}>{rest}</span> : null}
    </>
  );
}
