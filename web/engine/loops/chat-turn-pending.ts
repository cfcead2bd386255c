// Pieces a chat turn uses whose own modules are still being written. Each stand-in is the smallest thing
// that keeps a turn honest until then, and is replaced by an import when its module lands.

import type { ApprovalHooks } from "../tools/approvals";
import type { Attachment, Widget } from "../controller/controller-types";
import type { Question, QuestionAnswer } from "../tools/questions-and-plan";
import type { Settings } from "../controller/controller-types";
import type { ExecutableTool } from "./types";

/** A device bridge: the Calendar/Mail/Notes scripting bridge or the agent-program bridge. */
export interface ToolBridge {
  supports(toolName: string): boolean;
  call(toolName: string, input: Record<string, unknown>): Promise<string>;
}

export interface QuestionsBridge {
  ask(questions: Question[]): Promise<QuestionAnswer[] | null>;
}

/** What the executors need to build a turn's tools, in the order web, connectors, Apple apps, agents, in-app. */
export interface ToolSetRequest {
  settings: Settings;
  getToken: () => Promise<string | null>;
  connectedApps: readonly string[];
  approval?: ApprovalHooks;
  native?: ToolBridge;
  agent?: ToolBridge;
  questions?: QuestionsBridge;
  /** ask_user and update_plan run on this device in this turn. */
  questionsOn: boolean;
  /** show_widget runs on this device in this turn. */
  widgetsOn: boolean;
}

export type ToolSetFactory = (request: ToolSetRequest) => ExecutableTool[];

/** Until the tool executors land, a turn offers no tools unless the caller hands in its own set. */
export const awaitingToolExecutors: ToolSetFactory = () => [];

/**
 * Until prompt packing lands: the text of text attachments follows the message, each under its name, so a
 * model still sees what was attached. Images travel as image parts and are not repeated here.
 */
export function packAttachmentsAwaitingPacking(text: string, attachments: readonly Attachment[] | undefined): string {
  const texts = (attachments ?? []).filter((a) => a.kind === "text" && typeof a.text === "string");
  if (texts.length === 0) return text;
  return [text, ...texts.map((a) => `Attached file “${a.name}”:\n${a.text}`)].join("\n\n");
}

/**
 * Until the widget module lands: a widget is its title (at most 80 characters, "Widget" when empty) and a
 * non-empty HTML text of at most 60,000 characters; anything else is not a widget.
 */
export function readWidgetAwaitingWidgets(input: unknown): Widget | undefined {
  if (input === null || typeof input !== "object") return undefined;
  const { title, html } = input as Record<string, unknown>;
  if (typeof html !== "string" || html.trim() === "" || html.length > 60_000) return undefined;
  const name = typeof title === "string" ? title.trim().slice(0, 80) : "";
  return { title: name === "" ? "Widget" : name, html };
}
