// On cloud turns a card may carry a warning when a cloud check finds that the action does not look like
// what the user asked for. The check only advises: the user still decides on the card.

import type { ApprovalHooks, IntentAssessment } from "./approvals";
import { riskOf } from "./approvals";
import { requestMatchProbe, type CloudSettings, type RequestMatchClient } from "./request-match-probe";
import { cutUnits } from "@/records/text-cut";

export const INTENT_WARNING = "This does not look like something you asked for. Check it carefully before allowing.";

const SUMMARY_FIELDS = ["to", "recipient_email", "title", "summary", "subject", "channel", "folder", "url", "label", "app", "key", "keys"];

export function intentThreshold(toolName: string): number {
  if (riskOf(toolName) === "destructive") return 0.5;
  if (/send|post|share|pay/i.test(toolName)) return 0.4;
  return 0.35;
}

export function intentCallSummary(toolName: string, input: unknown): string {
  const fields = input !== null && typeof input === "object" ? (input as Record<string, unknown>) : {};
  const parts: string[] = [];
  for (const field of SUMMARY_FIELDS) {
    const value = fields[field];
    let text: string | undefined;
    if (typeof value === "string") text = value;
    else if (Array.isArray(value)) text = value.filter((item) => typeof item === "string").join(", ");
    if (text === undefined || text.trim() === "") continue;
    parts.push(`${field}: ${cutUnits(text.trim(), 80)}`);
  }
  return parts.length > 0 ? `${toolName} (${parts.join("; ")})` : toolName;
}

export async function assessRequestMatch(
  client: RequestMatchClient | undefined,
  request: { userRequest: string; toolName: string; callSummary: string; context?: string },
): Promise<IntentAssessment> {
  if (!client || request.userRequest.trim() === "") return { level: "unknown" };
  let answer: unknown;
  try {
    answer = await client(request);
  } catch {
    return { level: "unknown" };
  }
  if (typeof answer !== "number" || Number.isNaN(answer)) return { level: "unknown" };
  const probability = Math.min(1, Math.max(0, answer));
  return probability >= intentThreshold(request.toolName)
    ? { level: "ok", probability }
    : { level: "warn", probability, warning: INTENT_WARNING };
}

/** What `withIntentCheck` reads of a chat turn's request. */
export interface IntentTurn {
  useCloud: boolean;
  approval?: ApprovalHooks;
  settings: CloudSettings;
  getToken: () => Promise<string | null | undefined>;
  signal?: AbortSignal;
  userText: string;
  history: readonly { role: string; text: string }[];
  fetch?: typeof fetch;
}

export function withIntentCheck(turn: IntentTurn): ApprovalHooks | undefined {
  const hooks = turn.approval;
  if (!hooks || !turn.useCloud || hooks.assess) return hooks;
  const client = requestMatchProbe(turn.settings, turn.getToken, turn.signal, turn.fetch);
  if (!client) return hooks;
  const lastReply = [...turn.history].reverse().find((m) => m.role === "assistant");
  const context = lastReply ? cutUnits(lastReply.text, 300) : undefined;
  return {
    ...hooks,
    request: hooks.request.bind(hooks),
    rules: hooks.rules.bind(hooks),
    record: hooks.record.bind(hooks),
    remember: hooks.remember.bind(hooks),
    assess: (toolName, input) =>
      assessRequestMatch(client, {
        userRequest: turn.userText,
        toolName,
        callSummary: intentCallSummary(toolName, input),
        ...(context !== undefined ? { context } : {}),
      }),
  };
}
