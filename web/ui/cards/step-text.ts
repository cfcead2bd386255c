import type { ToolStep } from "@/records/agent-types";
import { cutUnits } from "@/records/text-cut";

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
