import { describe, expect, it } from "vitest";
import { defaultSettings, type Settings } from "@/records/controller-types";
import { isDeviceTool, privateChatSettings } from "../loops/chat-turn";
import { DENIED_TOOL_RESULT, type ActionRecord, type ApprovalHooks, type ApprovalRequest } from "./approvals";
import type { ApprovalRule } from "@/records/reply-cards";
import type { ToolBridge } from "./bridges";
import {
  agentTools,
  appleTools,
  bridgeTools,
  capToolResult,
  cloudBaseUrl,
  connectorTools,
  NO_VALID_QUESTIONS,
  PLAN_SHOWN_RESULT,
  questionAndPlanTools,
  replyTools,
  webSearchTools,
  widgetTool,
  type ToolSetRequest,
} from "./executors";
import { BROWSER_TOOL_NAMES, BROWSER_TOOLS, CONNECTOR_TOOLS, DESKTOP_TOOL_NAMES } from "./tool-catalog";

const allOn: Settings = {
  ...defaultSettings(""),
  cloudUrl: "https://cloud.example/chat",
  webSearch: true,
  webSearchNoticeAccepted: true,
  nativeApps: true,
  nativeAppsNoticeAccepted: true,
  browserAgent: true,
  browserAgentNoticeAccepted: true,
  desktopAgent: true,
  desktopAgentNoticeAccepted: true,
};

/** A bridge as the desktop shell gives it: the host runs the six app tools or the agent tools. */
function fakeBridge(names: ReadonlySet<string>, answer: (name: string, input: Record<string, unknown>) => Promise<string> = async (n) => `${n} ran`) {
  const calls: string[] = [];
  const bridge: ToolBridge = {
    supports: (name) => names.has(name),
    call: async (name, input) => {
      calls.push(name);
      return answer(name, input);
    },
  };
  return { bridge, calls };
}
const appleHost = () => fakeBridge(new Set(["apple_calendar_list_events", "apple_calendar_create_event", "apple_mail_search", "apple_mail_send", "apple_notes_search", "apple_notes_create"]));
const agentHost = () => fakeBridge(new Set([...BROWSER_TOOL_NAMES, ...DESKTOP_TOOL_NAMES]));

function fakeHooks(choice: string, rules: ApprovalRule[] = []) {
  const cards: ApprovalRequest[] = [];
  const log: ActionRecord[] = [];
  const remembered: string[] = [];
  const hooks: ApprovalHooks = {
    request: async (card) => (cards.push(card), choice),
    rules: () => rules,
    record: (entry) => void log.push(entry),
    remember: (tool) => void remembered.push(tool),
  };
  return { hooks, cards, log, remembered };
}

const token = async () => "t";
const names = (tools: { spec: { name: string } }[]) => tools.map((t) => t.spec.name);
const gmailAll = CONNECTOR_TOOLS.filter((c) => c.app === "gmail").map((c) => c.spec.name);
const gmailRead = ["gmail_list_messages", "gmail_read_message", "gmail_draft_reply"];
const appleSix = ["apple_calendar_list_events", "apple_calendar_create_event", "apple_mail_search", "apple_mail_send", "apple_notes_search", "apple_notes_create"];
const agentAll = [...BROWSER_TOOL_NAMES, ...DESKTOP_TOOL_NAMES];

describe("the offer of each kind of reply", () => {
  const questions = { ask: async () => null };
  const base = (over: Partial<ToolSetRequest> = {}): ToolSetRequest => ({
    settings: allOn,
    getToken: token,
    connectedApps: ["gmail"],
    approval: fakeHooks("deny").hooks,
    native: appleHost().bridge,
    agent: agentHost().bridge,
    questions,
    questionsOn: true,
    widgetsOn: true,
    ...over,
  });

  it.each<[string, () => string[], string[]]>([
    ["a local chat turn", () => names(replyTools(base())), ["web_search", ...gmailAll, ...appleSix, ...agentAll, "ask_user", "update_plan", "show_widget"]],
    [
      "a local turn by router pass, widgets not allowed",
      () => names(replyTools(base({ questionsOn: false, widgetsOn: false }))),
      ["web_search", ...gmailAll, ...appleSix, ...agentAll],
    ],
    [
      "a cloud turn: only the device tools run here",
      () => names(replyTools(base({ questionsOn: false, widgetsOn: false }))).filter(isDeviceTool),
      [...appleSix, ...agentAll],
    ],
    [
      "a private chat",
      () =>
        names(
          replyTools({
            settings: privateChatSettings(allOn),
            getToken: async () => null,
            connectedApps: [],
            questions,
            questionsOn: true,
            widgetsOn: true,
          }),
        ),
      ["ask_user", "update_plan", "show_widget"],
    ],
    [
      "a reply to a phone request",
      () => names([...webSearchTools(allOn, token), ...connectorTools(allOn, token, ["gmail"])]),
      ["web_search", ...gmailRead],
    ],
    [
      "a voice reply",
      () => {
        const hooks = fakeHooks("deny").hooks;
        return names([...webSearchTools(allOn, token), ...appleTools(allOn, appleHost().bridge, hooks), ...agentTools(allOn, agentHost().bridge, hooks)]);
      },
      ["web_search", ...appleSix, ...agentAll],
    ],
  ])("%s", (_name, offer, expected) => {
    expect(offer()).toEqual(expected);
  });
});

describe("executor edge cases", () => {
  it.each<[string, () => string[], string[]]>([
    ["Apple apps on, notice not accepted", () => names(appleTools({ ...allOn, nativeAppsNoticeAccepted: false }, appleHost().bridge)), []],
    ["Apple apps without a bridge", () => names(appleTools(allOn, undefined)), []],
    ["web search on, notice not accepted", () => names(webSearchTools({ ...allOn, webSearchNoticeAccepted: false }, token)), []],
    ["web search without a cloud address", () => names(webSearchTools({ ...allOn, cloudUrl: "" }, token)), []],
    ["connected apps without a cloud address", () => names(connectorTools({ ...allOn, cloudUrl: "" }, token, ["gmail"])), []],
    ["browser tools without hooks", () => names(bridgeTools(BROWSER_TOOLS, agentHost().bridge)), ["browser_snapshot", "browser_get", "browser_close"]],
    ["gmail without hooks", () => names(connectorTools(allOn, token, ["gmail"])), gmailRead],
    ["gmail connected twice", () => names(connectorTools(allOn, token, ["gmail", "gmail"])), gmailRead],
    ["desktop agent only", () => names(agentTools({ ...allOn, browserAgent: false }, agentHost().bridge, fakeHooks("deny").hooks)), [...DESKTOP_TOOL_NAMES]],
  ])("%s", (_name, offer, expected) => {
    expect(offer()).toEqual(expected);
  });

  it.each<[string, string]>([
    ["https://c.example/chat", "https://c.example"],
    ["https://c.example/chat/", "https://c.example"],
    ["https://c.example/api", "https://c.example/api"],
  ])("takes the cloud base of %s", (cloudUrl, expected) => {
    expect(cloudBaseUrl({ cloudUrl })).toBe(expected);
  });

  it("cuts a long result at 8,000 units without splitting a character", () => {
    expect(capToolResult("a".repeat(8000))).toBe("a".repeat(8000));
    expect(capToolResult("a".repeat(9000))).toBe(`${"a".repeat(8000)}\n[truncated]`);
    expect(capToolResult(`${"a".repeat(7999)}😀b`)).toBe(`${"a".repeat(7999)}\n[truncated]`);
  });
});

describe("a bridged call behind the gate", () => {
  const run = async (tool: string, choice: string, options: { rules?: ApprovalRule[]; answer?: () => Promise<string> } = {}) => {
    const host = fakeBridge(new Set(appleSix), options.answer);
    const gate = fakeHooks(choice, options.rules);
    const [executor] = appleTools(allOn, host.bridge, gate.hooks).filter((t) => t.spec.name === tool);
    const result = await executor.execute({ to: ["ann@x.example"], subject: "Hi", title: "Note" });
    return { result, ...gate, calls: host.calls };
  };

  it.each<[string, string, string, { cards: number; ran: boolean; log: ActionRecord["outcome"] | null; via?: string; remembered: string[] }]>([
    ["a read tool runs without a card or a log", "apple_mail_search", "deny", { cards: 0, ran: true, log: null, remembered: [] }],
    ["a write tool allowed once", "apple_notes_create", "allow-once", { cards: 1, ran: true, log: "done", via: "card", remembered: [] }],
    ["a write tool always allowed", "apple_notes_create", "always-allow", { cards: 1, ran: true, log: "done", via: "card", remembered: ["apple_notes_create"] }],
    ["a destructive tool always allowed is not remembered", "apple_mail_send", "always-allow", { cards: 1, ran: true, log: "done", via: "card", remembered: [] }],
    ["a denied tool", "apple_mail_send", "deny", { cards: 1, ran: false, log: "denied", via: "card", remembered: [] }],
    ["an answer the gate does not know denies", "apple_notes_create", "yes please", { cards: 1, ran: false, log: "denied", via: "card", remembered: [] }],
  ])("%s", async (_name, tool, choice, expected) => {
    const { result, cards, log, remembered, calls } = await run(tool, choice);
    expect(cards).toHaveLength(expected.cards);
    expect(calls).toEqual(expected.ran ? [tool] : []);
    expect(result).toBe(expected.ran ? `${tool} ran` : DENIED_TOOL_RESULT);
    expect(log.map((e) => [e.outcome, e.via])).toEqual(expected.log ? [[expected.log, expected.via]] : []);
    expect(remembered).toEqual(expected.remembered);
  });

  it("runs a write tool under a rule without a card, logged by rule; a destructive tool still asks", async () => {
    const rules = [
      { tool: "apple_notes_create", createdAt: 1 },
      { tool: "apple_mail_send", createdAt: 1 },
    ];
    const write = await run("apple_notes_create", "deny", { rules });
    expect(write.cards).toHaveLength(0);
    expect(write.log).toEqual([{ tool: "apple_notes_create", summary: "Create the Apple Note “Note”", outcome: "done", via: "rule" }]);
    const destructive = await run("apple_mail_send", "deny", { rules });
    expect(destructive.cards.map((c) => c.summary)).toEqual(["Send an email from Apple Mail to ann@x.example: “Hi”"]);
    expect(destructive.result).toBe(DENIED_TOOL_RESULT);
  });

  it("gives the model the host's failure and logs it, and caps a long answer", async () => {
    const failed = await run("apple_notes_create", "allow-once", { answer: () => Promise.reject(new Error("the app took too long to respond")) });
    expect(failed.result).toBe("Failed: the app took too long to respond");
    expect(failed.log.map((e) => e.outcome)).toEqual(["failed"]);
    const long = await run("apple_mail_search", "deny", { answer: async () => "x".repeat(9000) });
    expect(long.result).toBe(`${"x".repeat(8000)}\n[truncated]`);
  });

  it("fails every call once the reply's signal has aborted, before anything runs", async () => {
    const host = fakeBridge(new Set(appleSix));
    const gate = fakeHooks("allow-once");
    const stop = new AbortController();
    const [notes] = appleTools(allOn, host.bridge, gate.hooks, { signal: stop.signal }).filter((t) => t.spec.name === "apple_notes_create");
    stop.abort();
    await expect(notes.execute({ title: "x" })).rejects.toThrow();
    expect(gate.cards).toEqual([]);
    expect(host.calls).toEqual([]);
  });
});

describe("the app's own tools", () => {
  it("asks valid questions, says when none are valid, shows a plan and checks a widget", async () => {
    const asked: unknown[] = [];
    const [ask, plan] = questionAndPlanTools({ ask: async (q) => (asked.push(q), [{ selected: ["Blue"] }]) });
    const valid = { questions: [{ question: "Colour?", options: [{ label: "Blue" }, { label: "Red" }] }] };
    expect(await ask.execute(valid)).toBe("Colour?\n→ Blue");
    expect(asked).toHaveLength(1);
    expect(await ask.execute({ questions: [{ question: "Only one?", options: [{ label: "x" }] }] })).toBe(NO_VALID_QUESTIONS);
    expect(await plan.execute({ items: [] })).toBe(PLAN_SHOWN_RESULT);
    const [widget] = widgetTool();
    expect(JSON.parse(String(await widget.execute({ title: "t" })))).toEqual({ shown: false, warnings: ["The widget is empty."] });
    expect(JSON.parse(String(await widget.execute({ html: "<b>x</b>" })))).toMatchObject({ shown: true });
  });
});
