import { findToolSpec } from "../tools/tool-catalog";
import type { ExecutableTool } from "@/records/agent-types";

/** A catalogue tool whose execute records each input and answers with `run`. */
export function recordingTool(name: string, run: (input: Record<string, unknown>) => unknown = () => `${name} ok`) {
  const calls: Record<string, unknown>[] = [];
  const spec = findToolSpec(name);
  if (!spec) throw new Error(`no tool named ${name}`);
  const tool: ExecutableTool = {
    spec,
    execute: async (input) => {
      calls.push(input);
      return run(input);
    },
  };
  return { tool, calls };
}
