// The page's two ways to the device tools the host runs: the Calendar, Mail and Notes scripts and the
// browser and desktop agent programs. Outside the desktop shell neither supports anything, so no device
// tool is offered there.

import { invoke, isDesktopShell } from "@/bridge/host";
import { BROWSER_TOOL_NAMES, DESKTOP_TOOL_NAMES } from "./tool-catalog";

/** The app tools the host runs on this computer; reminders and alarms are the phone's. */
const HOST_APP_TOOLS: ReadonlySet<string> = new Set([
  "apple_calendar_list_events",
  "apple_calendar_create_event",
  "apple_mail_search",
  "apple_mail_send",
  "apple_notes_search",
  "apple_notes_create",
]);

/** A device bridge: supports(name) says which tools it runs; call resolves to the host's text. */
export interface ToolBridge {
  supports(toolName: string): boolean;
  call(toolName: string, input: Record<string, unknown>): Promise<string>;
}

/** The host's error text when it is one, else an error's own message, else the bridge's fallback. */
function failure(error: unknown, fallback: string): Error {
  if (typeof error === "string") return new Error(error);
  if (error instanceof Error) return error;
  return new Error(fallback);
}

async function hostCall(command: string, toolName: string, input: Record<string, unknown>, fallback: string): Promise<string> {
  let answer: unknown;
  try {
    answer = await invoke<unknown>(command, { tool: toolName, input });
  } catch (error) {
    throw failure(error, fallback);
  }
  return typeof answer === "string" ? answer : JSON.stringify(answer);
}

export const nativeBridge: ToolBridge = {
  supports: (toolName) => isDesktopShell() && HOST_APP_TOOLS.has(toolName),
  call: (toolName, input) => hostCall("native_call", toolName, input, "that app didn't respond"),
};

export const agentBridge: ToolBridge = {
  supports: (toolName) => isDesktopShell() && (BROWSER_TOOL_NAMES.has(toolName) || DESKTOP_TOOL_NAMES.has(toolName)),
  call: (toolName, input) =>
    hostCall(BROWSER_TOOL_NAMES.has(toolName) ? "agent_browser_call" : "agent_desktop_call", toolName, input, "that tool didn't respond"),
};
