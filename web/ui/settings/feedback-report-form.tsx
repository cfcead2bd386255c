// A free report to the makers: its kind, the text within the report bounds and whether they may write back.

import { useState } from "react";
import { toast } from "sonner";
import { Button } from "@/kit/button";
import { Textarea } from "@/kit/textarea";
import { mergeClassNames } from "@/kit/utils";
import type { FeedbackOperations } from "./feedback-operations";
import type { ReportRules } from "./settings-services";
import { SwitchRow } from "./settings-section";

export function FeedbackReportForm({ feedback, rules }: { feedback: FeedbackOperations; rules: ReportRules }) {
  const [kind, setKind] = useState("bug");
  const [text, setText] = useState("");
  const [contactOk, setContactOk] = useState(true);
  const [sending, setSending] = useState(false);
  const valid = rules.validReportText(text);
  const hint = rules.REPORT_KINDS.find((entry) => entry.id === kind)?.hint;

  const send = async () => {
    if (valid === undefined) return;
    setSending(true);
    try {
      await feedback.sendReport({ kind, message: valid, contactOk });
      setText("");
      toast("Thanks for the feedback");
    } catch (error) {
      toast.error("Couldn't send your feedback", { description: error instanceof Error ? error.message : String(error) });
    } finally {
      setSending(false);
    }
  };

  return (
    <>
      <div role="radiogroup" aria-label="Kind of feedback" className="flex flex-wrap gap-2">
        {rules.REPORT_KINDS.map((entry) => (
          <button
            key={entry.id}
            type="button"
            role="radio"
            aria-checked={kind === entry.id}
            onClick={() => setKind(entry.id)}
            className={mergeClassNames(
              "rounded-full border px-3 py-1 text-sm outline-none focus-visible:ring-[3px] focus-visible:ring-ring/50",
              kind === entry.id && "bg-primary text-primary-foreground",
            )}
          >
            {entry.label}
          </button>
        ))}
      </div>
      <Textarea aria-label="Your feedback" rows={4} maxLength={4000} placeholder={hint} value={text} onChange={(event) => setText(event.target.value)} />
      <SwitchRow id="feedback-contact" label="You can email me if you have questions" checked={contactOk} onCheckedChange={setContactOk} />
      <div>
        <Button disabled={valid === undefined || sending} onClick={() => void send()}>
          {sending ? "Sending…" : "Send"}
        </Button>
      </div>
    </>
  );
}
