// The approval gate: a write or destructive tool acts only after the user allowed it on a card, or by a
// standing rule for a write tool. Only the two allowing answers allow; anything else, including an answer
// this code does not know, denies.

import { summarizeToolCall } from "./approval-summaries";
import { findToolSpec } from "./tool-catalog";
import type { ToolRisk } from "@/records/agent-types";
import type { ApprovalRule } from "@/records/reply-cards";

export type ApprovalChoiceId = "allow-once" | "always-allow" | "deny";

export interface ApprovalChoice {
  id: ApprovalChoiceId;
  label: string;
}

export interface ApprovalRequest {
  toolName: string;
  risk: ToolRisk;
  summary: string;
  input: unknown;
  source: "chat" | "task";
  choices: ApprovalChoice[];
  warning?: string;
}

export type ActionOutcome = "done" | "denied" | "failed";
export type ActionVia = "rule" | "card";

export interface ActionRecord {
  tool: string;
  summary: string;
  outcome: ActionOutcome;
  via: ActionVia;
}

export interface ActionLogEntry extends ActionRecord {
  id: string;
  at: number;
}

export type IntentAssessment =
  | { level: "unknown" }
  | { level: "ok"; probability: number }
  | { level: "warn"; probability: number; warning: string };

export interface ApprovalHooks {
  /** Shows the card; resolves with the user's choice. Any text other than the two allowing ids denies. */
  request(card: ApprovalRequest): Promise<string>;
  rules(): readonly ApprovalRule[];
  record(entry: ActionRecord): void | Promise<void>;
  remember(toolName: string): void;
  assess?(toolName: string, input: unknown): Promise<IntentAssessment>;
}

export const DENIED_TOOL_RESULT =
  "The user denied this action. Nothing was done. Do not try it again; tell the user it was not done.";

export const ACTION_OUTCOME_LABELS: Record<ActionOutcome, string> = {
  done: "Done",
  denied: "You said no",
  failed: "Didn't go through",
};

export const MAX_ACTION_LOG = 200;

/** The catalogue's risk; a name the catalogue does not know is treated as a write. */
export function riskOf(toolName: string): ToolRisk {
  return findToolSpec(toolName)?.risk ?? "write";
}

export function buildApprovalRequest(
  toolName: string,
  input: unknown,
  source: "chat" | "task",
  summary: string,
): ApprovalRequest {
  const risk = riskOf(toolName);
  return {
    toolName,
    risk,
    summary,
    input,
    source,
    choices: [
      { id: "allow-once", label: "Allow once" },
      { id: "always-allow", label: risk === "destructive" ? "Always allow (not recommended)" : "Always allow" },
      { id: "deny", label: "Deny" },
    ],
  };
}

export function visibleApprovalChoices(card: ApprovalRequest): ApprovalChoice[] {
  return card.choices.filter((c) => c.id !== "always-allow" || (card.risk === "write" && !card.warning));
}

export function hasApprovalRule(tool: string, rules: readonly ApprovalRule[]): boolean {
  return riskOf(tool) === "write" && rules.some((rule) => rule.tool === tool);
}

export function decideApproval(tool: string, choice: string): { allowed: boolean; remember: boolean } {
  if (choice === "always-allow") return { allowed: true, remember: riskOf(tool) !== "destructive" };
  if (choice === "allow-once") return { allowed: true, remember: false };
  return { allowed: false, remember: false };
}

export async function requestApproval(hooks: ApprovalHooks, toolName: string, input: unknown): Promise<string> {
  const card = buildApprovalRequest(toolName, input, "chat", summarizeToolCall(toolName, input));
  if (hooks.assess) {
    try {
      const assessment = await hooks.assess(toolName, input);
      if (assessment.level === "warn" && assessment.warning) card.warning = assessment.warning;
    } catch {
      // A failed check leaves the card as it is: it never blocks the user's decision.
    }
  }
  return hooks.request(card);
}

export async function recordAction(
  hooks: ApprovalHooks,
  toolName: string,
  input: unknown,
  outcome: ActionOutcome,
  via: ActionVia,
): Promise<void> {
  try {
    await hooks.record({ tool: toolName, summary: summarizeToolCall(toolName, input), outcome, via });
  } catch {
    // The log is a record of what happened; failing to write it must not change what happened.
  }
}

/** What one gated action reports: its result text, and whether it counts as failed in the action log. */
export interface GatedResult {
  text: string;
  failed: boolean;
}

/**
 * Runs `act` behind the gate. Read tools and turns without hooks run directly and are not logged. A throw
 * from `act` is logged as failed and passed on.
 */
export async function runGated(
  hooks: ApprovalHooks | undefined,
  toolName: string,
  input: unknown,
  act: () => Promise<GatedResult>,
): Promise<string> {
  const risk = riskOf(toolName);
  if (risk === "read" || !hooks) return (await act()).text;
  let via: ActionVia = "rule";
  if (!hasApprovalRule(toolName, hooks.rules())) {
    via = "card";
    const choice = await requestApproval(hooks, toolName, input);
    const decision = decideApproval(toolName, choice);
    if (!decision.allowed) {
      await recordAction(hooks, toolName, input, "denied", via);
      return DENIED_TOOL_RESULT;
    }
    if (decision.remember) hooks.remember(toolName);
  }
  let result: GatedResult;
  try {
    result = await act();
  } catch (error) {
    await recordAction(hooks, toolName, input, "failed", via);
    throw error;
  }
  await recordAction(hooks, toolName, input, result.failed ? "failed" : "done", via);
  return result.text;
}

/** The action log with `entry` first, keeping the newest `MAX_ACTION_LOG` entries. */
export function addActionLogEntry(log: readonly ActionLogEntry[], entry: ActionLogEntry): ActionLogEntry[] {
  return [entry, ...log].slice(0, MAX_ACTION_LOG);
}
