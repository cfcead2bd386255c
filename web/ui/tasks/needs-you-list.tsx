// What waits for the user across scheduled tasks: device runs held by an approval, drafted connector
// actions of cloud runs, and failed runs.

import { ApprovalCard } from "@/ui/cards/approval-card";
import { buildApprovalRequest, type ApprovalRequest } from "@/engine/tools/approvals";
import type { ConnectorChoice } from "@/engine/tools/connectors";
import { shortRunTime, type NeedsYouItem, type TaskDraftAction } from "@/engine/tasks/scheduled-tasks";
import { Button } from "@/kit/button";
import { Card } from "@/kit/card";

/** The approval card of a task's drafted action; a task's drafts are decided one at a time, never for good. */
export function taskDraftCard(draft: TaskDraftAction): ApprovalRequest {
  const request = buildApprovalRequest(draft.tool, draft.input, "task", draft.summary);
  return { ...request, choices: request.choices.filter((choice) => choice.id !== "always-allow") };
}

export interface NeedsYouListProps {
  items: readonly NeedsYouItem[];
  busy: boolean;
  /** The chat of a task that is in the loaded list, or null. */
  titleThread(taskId: string): string | null;
  onOpenChat(threadId: string): void;
  onDecide(draftId: string, choice: ConnectorChoice): void;
  onRetry(runId: string): void;
  onDismiss(runId: string): void;
}

export function NeedsYouList({ items, busy, titleThread, onOpenChat, onDecide, onRetry, onDismiss }: NeedsYouListProps) {
  return (
    <section aria-labelledby="needs-you-heading" className="flex flex-col gap-3">
      <h2 id="needs-you-heading" className="text-sm font-semibold">
        Needs you
      </h2>
      {items.map((item) => {
        const threadId = titleThread(item.taskId);
        return (
          <div key={item.runId} data-slot="needs-you-item" data-kind={item.kind} className="flex flex-col gap-2">
            <div className="flex items-center gap-2 text-sm">
              <span className="font-medium">{item.title}</span>
              <span className="text-muted-foreground">· {shortRunTime(item.startedAt)}</span>
              {threadId && (
                <Button size="sm" variant="ghost" className="ml-auto" disabled={busy} onClick={() => onOpenChat(threadId)}>
                  Open chat
                </Button>
              )}
            </div>
            <NeedsYouBody item={item} busy={busy} onDecide={onDecide} onRetry={onRetry} onDismiss={onDismiss} />
          </div>
        );
      })}
    </section>
  );
}

function NeedsYouBody({ item, busy, onDecide, onRetry, onDismiss }: { item: NeedsYouItem } & Pick<NeedsYouListProps, "busy" | "onDecide" | "onRetry" | "onDismiss">) {
  if (item.kind === "waiting") {
    return (
      <Card className="gap-1 p-3 text-sm">
        <p>
          Waiting for your approval: <span className="select-text">{item.summary}</span>
        </p>
        <p className="text-muted-foreground">{item.device === "Mac" ? "Open its chat to decide." : `Decide it in its chat on your ${item.device}.`}</p>
      </Card>
    );
  }
  if (item.kind === "review") {
    const drafts = item.drafts ?? [];
    if (drafts.length === 0) return <p className="text-sm text-muted-foreground">Its drafts were decided on another device.</p>;
    return (
      <>
        {drafts.map((draft) => (
          <ApprovalCard key={draft.id} card={taskDraftCard(draft)} onAnswer={(choice) => !busy && onDecide(draft.id, choice as ConnectorChoice)} />
        ))}
      </>
    );
  }
  return (
    <Card className="gap-2 border-destructive p-3 text-sm">
      <p className="select-text">{item.error}</p>
      <div className="flex gap-2">
        {item.retryable && (
          <Button size="sm" disabled={busy} onClick={() => onRetry(item.runId)}>
            Try again
          </Button>
        )}
        <Button size="sm" variant="outline" disabled={busy} onClick={() => onDismiss(item.runId)}>
          Dismiss
        </Button>
      </div>
    </Card>
  );
}
