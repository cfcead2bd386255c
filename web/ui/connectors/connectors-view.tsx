// The "apps" view: link and unlink online apps, answer the actions waiting in the cloud, see what the
// assistant did, and remove always-allow rules. All data comes from the connectors state and the
// controller; the screen keeps only which row is busy.

import { useState, type ComponentType } from "react";
import { toast } from "sonner";
import { Cloud, Plug, RefreshCw } from "lucide-react";
import { Button } from "@/kit/button";
import { Card } from "@/kit/card";
import { mergeClassNames as cn } from "@/kit/utils";
import { CONNECTOR_CATALOG, type ConnectorChoice, type ConnectorsState } from "@/engine/tools/connectors";
import { ACTION_OUTCOME_LABELS, buildApprovalRequest, visibleApprovalChoices, type ActionLogEntry, type ApprovalRequest } from "@/engine/tools/approvals";
import type { ApprovalRule } from "@/records/reply-cards";
import { summarizeToolCall } from "@/engine/tools/approval-summaries";

export const RECENT_ACTIONS_SHOWN = 30;

/** What the screen reads of the controller and calls on it. */
export interface ConnectorsController {
  actions: readonly ActionLogEntry[];
  settings: { cloudUrl: string; approvalRules: readonly ApprovalRule[] };
  clearActions(): void;
  removeApprovalRule(tool: string): void;
}

/** The approval card the thread view also uses; the screen hands it the request and takes its choice. */
export interface ApprovalCardProps {
  request: ApprovalRequest;
  disabled?: boolean;
  onChoose(choice: ConnectorChoice): void;
}
export type ApprovalCardComponent = ComponentType<ApprovalCardProps>;

/** Until the shared approval card lands: the summary and the card's visible choices. */
export function PlainApprovalCard({ request, disabled, onChoose }: ApprovalCardProps) {
  return (
    <Card className="gap-3 p-4" role="group" aria-label={request.summary}>
      <div className="text-sm font-medium">{request.summary}</div>
      {request.warning && <div className="text-sm text-destructive">{request.warning}</div>}
      <div className="flex flex-wrap gap-2">
        {visibleApprovalChoices(request).map((choice) => (
          <Button key={choice.id} size="sm" variant={choice.id === "deny" ? "outline" : "default"} disabled={disabled} onClick={() => onChoose(choice.id)}>
            {choice.label}
          </Button>
        ))}
      </div>
    </Card>
  );
}

const errorMessage = (error: unknown) => (error instanceof Error ? error.message : String(error));

const WHEN = new Intl.DateTimeFormat(undefined, { month: "short", day: "numeric", hour: "numeric", minute: "2-digit" });

export function ConnectorsView({
  vuri,
  connectors,
  ApprovalCard = PlainApprovalCard,
}: {
  vuri: ConnectorsController;
  connectors: ConnectorsState;
  ApprovalCard?: ApprovalCardComponent;
}) {
  const [busy, setBusy] = useState<string | null>(null);

  // One busy id at a time: a later action takes it over, and only the action holding it clears it.
  const runBusy = async (id: string, action: () => Promise<string | null>) => {
    setBusy(id);
    try {
      const done = await action();
      if (done) toast.success(done);
    } catch (error) {
      toast.error(errorMessage(error));
    } finally {
      setBusy((current) => (current === id ? null : current));
    }
  };

  const decide = (approvalId: string, choice: ConnectorChoice) =>
    runBusy(approvalId, async () => {
      const ran = await connectors.decide(approvalId, choice);
      if (choice === "deny") return "Denied";
      // The action may not have run (the app was disconnected, the draft expired): say so.
      if (!ran) throw new Error("Didn't go through");
      return "Done";
    });

  const connected = (id: string) => connectors.apps.find((a) => a.app === id);

  return (
    <div className="mx-auto flex w-full max-w-2xl flex-col gap-6 p-6">
      <div className="flex items-center justify-between">
        <h1 className="text-xl font-semibold">Connectors</h1>
        <Button variant="outline" size="sm" disabled={!connectors.ready || connectors.loading} onClick={() => void connectors.refresh()}>
          <RefreshCw className={cn(connectors.loading && "animate-spin")} />
          Refresh
        </Button>
      </div>
      <p className="text-sm">Let your assistant work in your apps. Anything that sends, shares or deletes asks you first.</p>
      <p className="flex items-center gap-2 text-sm text-muted-foreground">
        <Cloud className="size-4" />
        App calls run in the Morvo AI cloud, so the server can read them.
      </p>

      {!connectors.ready && (
        <Card className="p-4 text-sm">
          {vuri.settings.cloudUrl !== "" ? "Sign in to connect apps." : "Set the cloud chat URL in Settings (and sign in) to connect apps."}
        </Card>
      )}
      {connectors.error && <Card className="p-4 text-sm text-destructive">{connectors.error}</Card>}

      {connectors.pending.length > 0 && (
        <section className="flex flex-col gap-3" aria-label="Needs approval">
          <h2 className="font-medium">Needs approval</h2>
          <p className="text-sm text-muted-foreground">Drafts waiting for you. Nothing happens until you allow it.</p>
          {connectors.pending.map((approval) => (
            <ApprovalCard
              key={approval.id}
              request={buildApprovalRequest(approval.tool, approval.input, approval.source, approval.summary)}
              disabled={busy === approval.id}
              onChoose={(choice) => void decide(approval.id, choice)}
            />
          ))}
        </section>
      )}

      <Card className="gap-0 divide-y p-0">
        {CONNECTOR_CATALOG.map((entry) => {
          const link = connected(entry.id);
          return (
            <div key={entry.id} className="flex items-center gap-3 p-4" role="group" aria-label={entry.name}>
              <Plug className="size-5 shrink-0" />
              <div className="min-w-0 flex-1">
                <div className="flex items-center gap-2 font-medium">
                  {entry.name}
                  {link && <span className="rounded-full bg-secondary px-2 text-xs">Connected</span>}
                </div>
                <div className="text-sm text-muted-foreground">{entry.blurb}</div>
              </div>
              {link ? (
                <Button
                  variant="outline"
                  size="sm"
                  disabled={busy === entry.id}
                  onClick={() =>
                    void runBusy(entry.id, async () => {
                      await connectors.disconnect(link.connectionId);
                      return `${entry.name} disconnected`;
                    })
                  }
                >
                  Disconnect
                </Button>
              ) : (
                <Button
                  size="sm"
                  disabled={!connectors.ready || busy === entry.id}
                  onClick={() =>
                    void runBusy(entry.id, async () => {
                      await connectors.connect(entry.id);
                      return "Finish connecting in your browser, then come back.";
                    })
                  }
                >
                  Connect
                </Button>
              )}
            </div>
          );
        })}
      </Card>

      {vuri.actions.length > 0 && (
        <section className="flex flex-col gap-3" aria-label="Recent actions">
          <div className="flex items-center justify-between">
            <h2 className="font-medium">Recent actions</h2>
            <Button variant="ghost" size="sm" onClick={() => vuri.clearActions()}>
              Clear
            </Button>
          </div>
          <p className="text-sm text-muted-foreground">
            What your assistant sent or created for you, and what you turned down. Kept on this device only.
          </p>
          <ul className="flex flex-col divide-y">
            {vuri.actions.slice(0, RECENT_ACTIONS_SHOWN).map((entry) => (
              <li key={entry.id} className="flex items-start justify-between gap-4 py-2 text-sm">
                <span className="min-w-0">{entry.summary}</span>
                <span className="shrink-0 text-right">
                  <span>
                    {ACTION_OUTCOME_LABELS[entry.outcome]}
                    {entry.via === "rule" ? " (always allowed)" : ""}
                  </span>
                  <span className="block text-xs text-muted-foreground">{WHEN.format(entry.at)}</span>
                </span>
              </li>
            ))}
          </ul>
        </section>
      )}

      {vuri.settings.approvalRules.length > 0 && (
        <section className="flex flex-col gap-3" aria-label="Always allowed">
          <h2 className="font-medium">Always allowed</h2>
          <p className="text-sm text-muted-foreground">These run without asking. Sending and posting always ask.</p>
          <ul className="flex flex-col divide-y">
            {vuri.settings.approvalRules.map((rule) => (
              <li key={rule.tool} className="flex items-center justify-between gap-4 py-2 text-sm">
                <span>{summarizeToolCall(rule.tool, undefined)}</span>
                <Button variant="ghost" size="sm" onClick={() => vuri.removeApprovalRule(rule.tool)}>
                  Remove
                </Button>
              </li>
            ))}
          </ul>
        </section>
      )}
    </div>
  );
}
