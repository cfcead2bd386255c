// Filters over a reply as it streams. Both hold back only a short tail, so text still reaches the screen
// as it arrives: a possible tag beginning, or the first characters of a reply that might be a time stamp.

import type { AgentEvent } from "@/records/agent-types";
import { STAMP, stripLeadingStamp, stripToolTags, trailingToolTag } from "./untrusted";

const CLOSING_TAG = "</untrusted_tool_result";
const MAX_HELD_TAG = 80;
const MAX_OPEN_STAMP = 90;

function couldBecomeClosingTag(tail: string): boolean {
  if (tail.includes("\n")) return false;
  const lower = tail.toLowerCase();
  const closing = lower.startsWith("</") ? lower : `</${lower.slice(1)}`;
  if (CLOSING_TAG.startsWith(closing)) return true;
  return closing.startsWith(CLOSING_TAG) && !closing.includes(">") && closing.length < MAX_HELD_TAG;
}

// After a tag, what may still belong to it: more ">" characters, then spaces and tabs, then one line
// break. The phase remembers how far the tag got, so a tag split anywhere is removed exactly as a whole one.
type AfterTag = "none" | "gt" | "blank";

function phaseAfter(tagText: string): AfterTag {
  const last = tagText[tagText.length - 1];
  if (last === ">") return "gt";
  return last === " " || last === "\t" ? "blank" : "none";
}

export class ToolTagFilter {
  private held = "";
  private after: AfterTag = "none";

  push(delta: string): string {
    let n = this.held + delta;
    this.held = "";
    if (this.after !== "none") {
      n = this.consumeTagEnd(n);
      if (n === "") return "";
    }
    const r = stripToolTags(n);
    const tail = r.length < n.length ? trailingToolTag(n) : undefined;
    this.after = tail === undefined ? "none" : phaseAfter(tail);
    const lt = r.lastIndexOf("<");
    if (lt >= 0 && couldBecomeClosingTag(r.slice(lt))) {
      this.held = r.slice(lt);
      return r.slice(0, lt);
    }
    return r;
  }

  flush(): string {
    const out = this.held;
    this.held = "";
    this.after = "none";
    return out;
  }

  private consumeTagEnd(text: string): string {
    let i = 0;
    if (this.after === "gt") {
      while (i < text.length && text[i] === ">") i++;
      if (i === text.length) return "";
      this.after = "blank";
    }
    while (i < text.length && (text[i] === " " || text[i] === "\t")) i++;
    if (i === text.length) return "";
    if (text[i] === "\n") i++;
    this.after = "none";
    return text.slice(i);
  }
}

type StampVerdict = "undecided" | "stamp" | "text";

function classify(held: string): StampVerdict {
  const trimmed = held.trimStart();
  if (trimmed === "") return "undecided";
  if (!trimmed.startsWith("[")) return "text";
  const close = trimmed.indexOf("]");
  if (close < 0) {
    return trimmed.length > MAX_OPEN_STAMP || trimmed.includes("\n") ? "text" : "undecided";
  }
  // Only text after the stamp decides: white space alone may still be followed by the reply, and the
  // stamp takes the white space after it away in any case.
  if (STAMP.test(held)) return trimmed.slice(close + 1).trim() !== "" ? "stamp" : "undecided";
  return "text";
}

export class TimeStampFilter {
  private held = "";
  private decided = false;

  push(delta: string): string {
    if (this.decided) return delta;
    this.held += delta;
    const verdict = classify(this.held);
    if (verdict === "undecided") return "";
    const out = verdict === "stamp" ? stripLeadingStamp(this.held) : this.held;
    this.decided = true;
    this.held = "";
    return out;
  }

  flush(): string {
    const out = this.decided ? "" : stripLeadingStamp(this.held);
    this.reset();
    return out;
  }

  reset(): void {
    this.held = "";
    this.decided = false;
  }
}

/** Both filters over a reply's events; the text after each tool call is checked again for a stamp. */
export async function* filterTurnText(events: AsyncIterable<AgentEvent>): AsyncGenerator<AgentEvent> {
  const tags = new ToolTagFilter();
  const stamps = new TimeStampFilter();
  const drain = (): string => stamps.push(tags.flush()) + stamps.flush();
  for await (const event of events) {
    if (event.type === "text-delta") {
      const text = stamps.push(tags.push(event.delta));
      if (text !== "") yield { type: "text-delta", delta: text };
      continue;
    }
    const rest = drain();
    if (rest !== "") yield { type: "text-delta", delta: rest };
    yield event;
  }
  const rest = drain();
  if (rest !== "") yield { type: "text-delta", delta: rest };
}
