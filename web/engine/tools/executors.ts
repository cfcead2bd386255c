// The tools one reply offers, made runnable: which are offered follows from the settings switches and their
// notices, the connected apps, the approval hooks and the device bridges; each call of a tool that acts goes
// through the approval gate, the action log and the result cap.

import type { Settings } from "@/records/controller-types";
import { cutUnits } from "@/records/text-cut";
import type { ExecutableTool, ToolSpec } from "@/records/agent-types";
import { runGated, type ApprovalHooks, type GatedResult } from "./approvals";
import type { ToolBridge } from "./bridges";
import { formatQuestionAnswers, parseQuestions } from "./questions-and-plan";
import type { Question, QuestionAnswer } from "@/records/reply-cards";
import { cloudBase } from "./request-match-probe";
import {
  APPLE_TOOLS,
  ASK_USER_TOOL,
  BROWSER_TOOLS,
  CONNECTOR_TOOLS,
  DESKTOP_TOOLS,
  SHOW_WIDGET_TOOL,
  UPDATE_PLAN_TOOL,
  WEB_TOOLS,
} from "./tool-catalog";
import { showWidgetResult } from "./widgets";

export type { ToolBridge } from "./bridges";

export const TOOL_RESULT_MAX_CHARS = 8000;
export const IN_APP_TOOL_NAMES: ReadonlySet<string> = new Set(["ask_user", "update_plan", "show_widget"]);
export const PLAN_SHOWN_RESULT = "Plan shown to the user.";
export const NO_VALID_QUESTIONS =
  "No valid questions (each needs a question and at least two options). Continue without asking.";

/** The settings the executors read. */
export type ToolSettings = Pick<
  Settings,
  | "cloudUrl"
  | "cloudToken"
  | "webSearch"
  | "webSearchNoticeAccepted"
  | "nativeApps"
  | "nativeAppsNoticeAccepted"
  | "browserAgent"
  | "browserAgentNoticeAccepted"
  | "desktopAgent"
  | "desktopAgentNoticeAccepted"
>;

export type TokenSource = () => Promise<string | null | undefined>;

export interface QuestionHooks {
  ask(questions: Question[]): Promise<QuestionAnswer[] | null>;
}

/**
 * What every executor of one reply shares: the reply's signal (a call after it aborted fails at once, so a
 * voice call that ended runs nothing more) and the fetch to reach the cloud with.
 */
export interface ReplyScope {
  signal?: AbortSignal;
  fetch?: typeof fetch;
}

/** A longer text keeps its first 8,000 units, a line break and "[truncated]"; no character is split. */
export function capToolResult(text: string): string {
  return text.length <= TOOL_RESULT_MAX_CHARS ? text : `${cutUnits(text, TOOL_RESULT_MAX_CHARS)}\n[truncated]`;
}

export const cloudBaseUrl = (settings: { cloudUrl: string }): string => cloudBase(settings.cloudUrl);

function executable(spec: ToolSpec, scope: ReplyScope, run: (input: Record<string, unknown>) => Promise<unknown>): ExecutableTool {
  return {
    spec,
    execute: async (input) => {
      scope.signal?.throwIfAborted();
      return run(input);
    },
  };
}

const resultText = (result: unknown): string =>
  result === undefined ? "done" : typeof result === "string" ? result : (JSON.stringify(result) ?? "done");

const errorMessage = (error: unknown): string => (error instanceof Error ? error.message : String(error));

async function postTool(
  settings: ToolSettings,
  getToken: TokenSource,
  scope: ReplyScope,
  toolName: string,
  input: Record<string, unknown>,
): Promise<{ response: Response; body: Record<string, unknown> | undefined }> {
  const token = (await getToken()) || settings.cloudToken;
  const response = await (scope.fetch ?? fetch)(`${cloudBaseUrl(settings)}/tool`, {
    method: "POST",
    headers: { "content-type": "application/json", authorization: `Bearer ${token}` },
    body: JSON.stringify({ toolName, input }),
    ...(scope.signal ? { signal: scope.signal } : {}),
  });
  let body: Record<string, unknown> | undefined;
  try {
    const parsed: unknown = await response.json();
    body = parsed !== null && typeof parsed === "object" ? (parsed as Record<string, unknown>) : {};
  } catch {
    body = undefined;
  }
  return { response, body };
}

const bodyError = (body: Record<string, unknown> | undefined): string | undefined =>
  typeof body?.error === "string" && body.error !== "" ? body.error : undefined;

export function webSearchTools(settings: ToolSettings, getToken: TokenSource, scope: ReplyScope = {}): ExecutableTool[] {
  if (!settings.cloudUrl || !settings.webSearch || !settings.webSearchNoticeAccepted) return [];
  const spec = WEB_TOOLS.find((t) => t.name === "web_search")!;
  return [
    executable(spec, scope, async (input) => {
      const { response, body } = await postTool(settings, getToken, scope, "web_search", input);
      if (!response.ok) throw new Error(bodyError(body) ?? `search failed (${response.status})`);
      if (body === undefined) throw new Error(`search answered something that is not JSON (${response.status})`);
      return capToolResult(resultText(body.result));
    }),
  ];
}

export function connectorTools(
  settings: ToolSettings,
  getToken: TokenSource,
  connectedApps: readonly string[],
  hooks?: ApprovalHooks,
  scope: ReplyScope = {},
): ExecutableTool[] {
  if (!settings.cloudUrl || connectedApps.length === 0) return [];
  const connected = new Set(connectedApps);
  return CONNECTOR_TOOLS.filter((c) => connected.has(c.app) && (c.spec.risk === "read" || hooks)).map(({ spec }) =>
    executable(spec, scope, async (input) => {
      const text = await runGated(hooks, spec.name, input, async (): Promise<GatedResult> => {
        const { response, body } = await postTool(settings, getToken, scope, spec.name, input);
        if (!response.ok) throw new Error(bodyError(body) ?? `${spec.name} failed (${response.status})`);
        return { text: resultText(body?.result), failed: false };
      });
      return capToolResult(text);
    }),
  );
}

export function bridgeTools(specs: readonly ToolSpec[], bridge: ToolBridge, hooks?: ApprovalHooks, scope: ReplyScope = {}): ExecutableTool[] {
  return specs
    .filter((spec) => bridge.supports(spec.name) && (spec.risk === "read" || hooks))
    .map((spec) =>
      executable(spec, scope, async (input) => {
        const text = await runGated(hooks, spec.name, input, async (): Promise<GatedResult> => {
          try {
            return { text: await bridge.call(spec.name, input), failed: false };
          } catch (error) {
            return { text: `Failed: ${errorMessage(error)}`, failed: true };
          }
        });
        return capToolResult(text);
      }),
    );
}

export function appleTools(settings: ToolSettings, bridge?: ToolBridge, hooks?: ApprovalHooks, scope: ReplyScope = {}): ExecutableTool[] {
  if (!bridge || !settings.nativeApps || !settings.nativeAppsNoticeAccepted) return [];
  return bridgeTools(APPLE_TOOLS, bridge, hooks, scope);
}

export function agentTools(settings: ToolSettings, bridge?: ToolBridge, hooks?: ApprovalHooks, scope: ReplyScope = {}): ExecutableTool[] {
  if (!bridge) return [];
  return [
    ...(settings.browserAgent && settings.browserAgentNoticeAccepted ? bridgeTools(BROWSER_TOOLS, bridge, hooks, scope) : []),
    ...(settings.desktopAgent && settings.desktopAgentNoticeAccepted ? bridgeTools(DESKTOP_TOOLS, bridge, hooks, scope) : []),
  ];
}

export function questionAndPlanTools(questionHooks: QuestionHooks, scope: ReplyScope = {}): ExecutableTool[] {
  return [
    executable(ASK_USER_TOOL, scope, async (input) => {
      const questions = parseQuestions(input);
      if (questions.length === 0) return NO_VALID_QUESTIONS;
      return formatQuestionAnswers(questions, await questionHooks.ask(questions));
    }),
    executable(UPDATE_PLAN_TOOL, scope, async () => PLAN_SHOWN_RESULT),
  ];
}

export function widgetTool(scope: ReplyScope = {}): ExecutableTool[] {
  return [executable(SHOW_WIDGET_TOOL, scope, async (input) => showWidgetResult(typeof input.html === "string" ? input.html : ""))];
}

/** What one reply's offer is made from; the callers of the offer table fill it in. */
export interface ToolSetRequest extends ReplyScope {
  settings: ToolSettings;
  getToken: TokenSource;
  connectedApps: readonly string[];
  approval?: ApprovalHooks;
  native?: ToolBridge;
  agent?: ToolBridge;
  questions?: QuestionHooks;
  /** ask_user and update_plan run on this device in this reply. */
  questionsOn: boolean;
  /** show_widget runs on this device in this reply. */
  widgetsOn: boolean;
}

export type ToolSetFactory = (request: ToolSetRequest) => ExecutableTool[];

/** A reply's whole offer, in the order web, connected apps, Apple apps, agents, in-app tools. */
export const replyTools: ToolSetFactory = (request) => {
  const { settings, getToken, approval } = request;
  const scope: ReplyScope = { ...(request.signal ? { signal: request.signal } : {}), ...(request.fetch ? { fetch: request.fetch } : {}) };
  return [
    ...webSearchTools(settings, getToken, scope),
    ...connectorTools(settings, getToken, request.connectedApps, approval, scope),
    ...appleTools(settings, request.native, approval, scope),
    ...agentTools(settings, request.agent, approval, scope),
    ...(request.questionsOn && request.questions ? questionAndPlanTools(request.questions, scope) : []),
    ...(request.widgetsOn ? widgetTool(scope) : []),
  ];
};
