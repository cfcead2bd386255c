import { ShieldAlertIcon } from "lucide-react";
import type { ApprovalChoiceId, ApprovalRequest } from "@/engine/tools/approvals";
import { visibleApprovalChoices } from "@/engine/tools/approvals";
import { approvalDetailRows } from "@/engine/tools/approval-summaries";
import { Button } from "@/kit/button";
import { approvalSummaryOnThisComputer } from "@/kit/platform-words";
import { mergeClassNames } from "@/kit/utils";

const CHOICE_STYLE: Record<ApprovalChoiceId, { variant: "default" | "ghost" | "outline"; className: string }> = {
  "allow-once": { variant: "default", className: "bg-foreground text-background hover:bg-foreground/90" },
  "always-allow": { variant: "ghost", className: "text-muted-foreground" },
  deny: { variant: "outline", className: "" },
};

/** A write or destructive tool call that waits for the user's word. */
export function ApprovalCard({
  card,
  onAnswer,
  label = "Approval needed",
  disabled = false,
}: {
  card: ApprovalRequest;
  onAnswer(choice: ApprovalChoiceId): void;
  /** The card's accessible name; a screen listing several cards names each apart. */
  label?: string;
  disabled?: boolean;
}) {
  const rows = approvalDetailRows(card.toolName, card.input);
  return (
    <div
      role="alertdialog"
      aria-label={label}
      data-slot="approval-card"
      className="flex flex-col gap-3 rounded-xl border border-amber-500/60 bg-card p-4 text-card-foreground shadow-sm"
    >
      <div className="flex items-start gap-3">
        <span className="flex size-8 shrink-0 items-center justify-center rounded-md bg-amber-500/15 text-amber-700 dark:text-amber-400">
          <ShieldAlertIcon aria-hidden className="size-4" />
        </span>
        <div className="min-w-0">
          <p className="text-sm font-medium">{approvalSummaryOnThisComputer(card.summary)}</p>
          <p className="text-xs text-muted-foreground">Nothing happens unless you allow it.</p>
        </div>
      </div>
      {card.warning ? (
        <div role="alert" className="rounded-md border border-destructive/50 px-3 py-2 text-sm text-destructive">
          {card.warning}
        </div>
      ) : null}
      {rows.length > 0 ? (
        <dl className="max-h-48 overflow-y-auto rounded-md border px-3 py-2 text-sm">
          {rows.map((row) => (
            <div key={row.key} className="grid grid-cols-[6rem_1fr] gap-2 py-0.5">
              <dt className="text-muted-foreground">{row.label}</dt>
              <dd className="whitespace-pre-wrap break-words select-text">{row.value}</dd>
            </div>
          ))}
        </dl>
      ) : null}
      <div className="flex flex-wrap gap-2">
        {visibleApprovalChoices(card).map((choice) => {
          const style = CHOICE_STYLE[choice.id];
          return (
            <Button
              key={choice.id}
              type="button"
              size="sm"
              variant={style.variant}
              className={mergeClassNames(style.className)}
              disabled={disabled}
              onClick={() => onAnswer(choice.id)}
            >
              {choice.label}
            </Button>
          );
        })}
      </div>
    </div>
  );
}
