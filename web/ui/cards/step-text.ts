// The words of one tool step in the steps list: its label, how it ended, how long it took, its output.

import type { ToolStep } from "@/records/agent-types";
import { cutUnits } from "@/records/text-cut";
import { type ActivityLabel, toolActivityLabel } from "@/engine/tools/activity-labels";
import { DENIED_TOOL_RESULT, FAILED_RESULT_PREFIX } from "@/engine/tools/approvals";
import { onThisComputer } from "@/kit/platform-words";

export const TOOL_OUTPUT_PREVIEW_CHARS = 4000;

/** Whole seconds, at least 1, once the step has both ends; nothing before. */
export function stepDuration(step: Pick<ToolStep, "startedAt" | "endedAt">): string | null {
  if (typeof step.startedAt !== "number" || typeof step.endedAt !== "number") return null;
  return `${Math.max(1, Math.round((step.endedAt - step.startedAt) / 1000))}s`;
}

export function stepOutputPreview(output: string): string {
  if (output === "") return "(no output)";
  return output.length > TOOL_OUTPUT_PREVIEW_CHARS ? `${cutUnits(output, TOOL_OUTPUT_PREVIEW_CHARS)}…` : output;
}

export type StepOutcome = "done" | "denied" | "failed";

/** How a finished step ended, read from the result the model was handed. */
export function stepOutcome(output: string): StepOutcome {
  if (output === DENIED_TOOL_RESULT) return "denied";
  if (output.startsWith(FAILED_RESULT_PREFIX)) return "failed";
  return "done";
}

const OUTCOME_SUFFIX: Record<StepOutcome, string> = { done: "", denied: " (you said no)", failed: " (didn't go through)" };

/**
 * A step's label as the user reads it on this computer: the done form says when the user refused the
 * action, it failed, or the reply ended before it had a result (`live` false), so a mail that was never
 * sent never reads as sent.
 */
export function stepLabel(step: Pick<ToolStep, "name" | "input" | "output">, platform?: string, live = true): ActivityLabel {
  const label = toolActivityLabel(step.name, step.input);
  const suffix = step.output === undefined ? (live ? "" : " (stopped)") : OUTCOME_SUFFIX[stepOutcome(step.output)];
  return {
    ...label,
    done: onThisComputer(label.done, platform) + suffix,
    running: onThisComputer(label.running, platform),
  };
}
