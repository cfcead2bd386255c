import { describe, expect, it, vi } from "vitest";
import { ApprovalQueue } from "./approval-queue";
import {
  DENIED_TOOL_RESULT,
  addActionLogEntry,
  buildApprovalRequest,
  decideApproval,
  hasApprovalRule,
  runGated,
  visibleApprovalChoices,
  type ActionLogEntry,
  type ActionRecord,
  type ApprovalHooks,
  type ApprovalRequest,
  type IntentAssessment,
} from "./approvals";
import type { ApprovalRule } from "@/records/reply-cards";
import { assessRequestMatch, intentCallSummary, withIntentCheck } from "./intent-check";

function hooksAnswering(choice: string, rules: ApprovalRule[] = [], assess?: IntentAssessment | Error) {
  const cards: ApprovalRequest[] = [];
  const records: ActionRecord[] = [];
  const remembered: string[] = [];
  const hooks: ApprovalHooks = {
    request: async (card) => {
      cards.push(card);
      return choice;
    },
    rules: () => rules,
    record: (entry) => {
      records.push(entry);
    },
    remember: (tool) => {
      remembered.push(tool);
      rules.push({ tool, createdAt: 1 });
    },
    ...(assess === undefined
      ? {}
      : { assess: async () => { if (assess instanceof Error) throw assess; return assess; } }),
  };
  return { hooks, cards, records, remembered };
}

describe("approval cards", () => {
  it("offers the three choices, labelled by risk", () => {
    expect(buildApprovalRequest("apple_notes_create", { title: "t" }, "chat", "S")).toEqual({
      toolName: "apple_notes_create",
      risk: "write",
      summary: "S",
      input: { title: "t" },
      source: "chat",
      choices: [
        { id: "allow-once", label: "Allow once" },
        { id: "always-allow", label: "Always allow" },
        { id: "deny", label: "Deny" },
      ],
    });
    expect(buildApprovalRequest("apple_mail_send", {}, "task", "S").choices[1].label).toBe("Always allow (not recommended)");
    expect(buildApprovalRequest("not_in_catalogue", {}, "chat", "S").risk).toBe("write");
  });

  it.each([
    ["a write tool", "apple_notes_create", undefined, ["allow-once", "always-allow", "deny"]],
    ["a write tool with a warning", "apple_notes_create", "careful", ["allow-once", "deny"]],
    ["a destructive tool", "apple_mail_send", undefined, ["allow-once", "deny"]],
  ])("shows %s the right choices", (_, tool, warning, ids) => {
    const card = buildApprovalRequest(tool, {}, "chat", "S");
    if (warning) card.warning = warning;
    expect(visibleApprovalChoices(card).map((c) => c.id)).toEqual(ids);
  });

  it.each([
    ["apple_notes_create", "allow-once", { allowed: true, remember: false }],
    ["apple_notes_create", "always-allow", { allowed: true, remember: true }],
    ["apple_notes_create", "deny", { allowed: false, remember: false }],
    ["apple_mail_send", "always-allow", { allowed: true, remember: false }],
    ["apple_notes_create", "allow", { allowed: false, remember: false }],
    ["apple_notes_create", "", { allowed: false, remember: false }],
    ["apple_mail_send", "ALLOW-ONCE", { allowed: false, remember: false }],
  ])("%s answered %j", (tool, choice, expected) => {
    expect(decideApproval(tool, choice)).toEqual(expected);
  });

  it("lets rules count only for write tools", () => {
    const rules = [{ tool: "apple_notes_create", createdAt: 1 }, { tool: "apple_mail_send", createdAt: 1 }];
    expect(hasApprovalRule("apple_notes_create", rules)).toBe(true);
    expect(hasApprovalRule("apple_mail_send", rules)).toBe(false);
    expect(hasApprovalRule("browser_open", rules)).toBe(false);
  });
});

describe("the approval gate", () => {
  const ok = async () => ({ text: "ran", failed: false });

  it.each([
    { name: "read tool runs without a card", tool: "apple_mail_search", choice: "deny", rules: [], result: "ran", cards: 0, log: [] },
    { name: "write tool, allow once", tool: "apple_notes_create", choice: "allow-once", rules: [], result: "ran", cards: 1, log: [["done", "card"]], remembered: [] },
    { name: "write tool, always allow", tool: "apple_notes_create", choice: "always-allow", rules: [], result: "ran", cards: 1, log: [["done", "card"]], remembered: ["apple_notes_create"] },
    { name: "write tool with a rule", tool: "apple_notes_create", choice: "deny", rules: [{ tool: "apple_notes_create", createdAt: 1 }], result: "ran", cards: 0, log: [["done", "rule"]] },
    { name: "destructive, always allow, not remembered", tool: "apple_mail_send", choice: "always-allow", rules: [], result: "ran", cards: 1, log: [["done", "card"]], remembered: [] },
    { name: "destructive with a rule still asks", tool: "apple_mail_send", choice: "deny", rules: [{ tool: "apple_mail_send", createdAt: 1 }], result: DENIED_TOOL_RESULT, cards: 1, log: [["denied", "card"]] },
    { name: "an unknown answer denies", tool: "browser_click", choice: "yes please", rules: [], result: DENIED_TOOL_RESULT, cards: 1, log: [["denied", "card"]] },
    { name: "an unknown tool counts as write", tool: "mystery", choice: "deny", rules: [], result: DENIED_TOOL_RESULT, cards: 1, log: [["denied", "card"]] },
  ])("$name", async ({ tool, choice, rules, result, cards, log, remembered }) => {
    const h = hooksAnswering(choice, [...rules]);
    const act = vi.fn(ok);
    expect(await runGated(h.hooks, tool, { title: "x" }, act)).toBe(result);
    expect(act).toHaveBeenCalledTimes(result === "ran" ? 1 : 0);
    expect(h.cards).toHaveLength(cards);
    expect(h.records.map((r) => [r.outcome, r.via])).toEqual(log);
    if (remembered) expect(h.remembered).toEqual(remembered);
  });

  it("reads the rules afresh, so always-allow covers the next call of the same reply", async () => {
    const h = hooksAnswering("always-allow");
    await runGated(h.hooks, "apple_notes_create", { title: "a" }, ok);
    await runGated(h.hooks, "apple_notes_create", { title: "b" }, ok);
    expect(h.cards).toHaveLength(1);
    expect(h.records.map((r) => [r.summary, r.via])).toEqual([
      ["Create the Apple Note “a”", "card"],
      ["Create the Apple Note “b”", "rule"],
    ]);
  });

  it("logs failures, passes a throw on, and ignores a failing log", async () => {
    const h = hooksAnswering("allow-once");
    expect(await runGated(h.hooks, "apple_notes_create", {}, async () => ({ text: "Failed: no", failed: true }))).toBe("Failed: no");
    await expect(runGated(h.hooks, "notion_create_page", {}, async () => { throw new Error("cloud down"); })).rejects.toThrow("cloud down");
    expect(h.records.map((r) => r.outcome)).toEqual(["failed", "failed"]);
    const broken = { ...h.hooks, record: () => { throw new Error("storage full"); } };
    expect(await runGated(broken, "apple_notes_create", {}, ok)).toBe("ran");
  });

  it("runs without a card when the turn has no hooks", async () => {
    expect(await runGated(undefined, "apple_mail_send", {}, ok)).toBe("ran");
  });

  it("puts a warning on the card only for a warn assessment, and survives a failing check", async () => {
    const warn = hooksAnswering("deny", [], { level: "warn", probability: 0.1, warning: "Look twice." });
    await runGated(warn.hooks, "apple_mail_send", {}, ok);
    expect(warn.cards[0].warning).toBe("Look twice.");
    const fine = hooksAnswering("deny", [], { level: "ok", probability: 0.9 });
    await runGated(fine.hooks, "apple_mail_send", {}, ok);
    expect(fine.cards[0]).not.toHaveProperty("warning");
    const broken = hooksAnswering("deny", [], new Error("offline"));
    await runGated(broken.hooks, "apple_mail_send", {}, ok);
    expect(broken.cards[0]).not.toHaveProperty("warning");
  });
});

describe("ApprovalQueue", () => {
  const card = (toolName: string) => buildApprovalRequest(toolName, {}, "chat", toolName);

  it("shows cards one at a time in order", async () => {
    const queue = new ApprovalQueue();
    const shown: (string | null)[] = [];
    queue.subscribe((c) => shown.push(c?.toolName ?? null));
    const first = queue.request(card("a"));
    const second = queue.request(card("b"));
    expect(queue.current?.toolName).toBe("a");
    queue.answer("allow-once");
    expect(await first).toBe("allow-once");
    expect(queue.current?.toolName).toBe("b");
    queue.answer("deny");
    expect(await second).toBe("deny");
    expect(shown).toEqual(["a", "b", null]);
  });

  it("answers every waiting card deny on a stop", async () => {
    const queue = new ApprovalQueue();
    const answers = Promise.all([queue.request(card("a")), queue.request(card("b")), queue.request(card("c"))]);
    queue.denyAll();
    expect(await answers).toEqual(["deny", "deny", "deny"]);
    expect(queue.current).toBeNull();
  });

  it("denies the cards of an aborted reply, waiting or shown, and leaves others alone", async () => {
    const queue = new ApprovalQueue();
    const reply = new AbortController();
    const other = queue.request(card("other"));
    const mine = queue.request(card("mine"), reply.signal);
    reply.abort();
    expect(await mine).toBe("deny");
    expect(queue.current?.toolName).toBe("other");
    queue.answer("allow-once");
    expect(await other).toBe("allow-once");
    expect(await queue.request(card("late"), reply.signal)).toBe("deny");
    expect(queue.pending).toBe(0);
  });
});

describe("intent check", () => {
  it.each([
    ["apple_mail_send", 0.45, "warn"],
    ["apple_mail_send", 0.5, "ok"],
    ["apple_notes_create", 0.36, "ok"],
    ["apple_notes_create", 0.34, "warn"],
    ["mystery_share_tool", 0.39, "warn"],
    ["mystery_share_tool", 0.4, "ok"],
    ["apple_notes_create", 1.7, "ok"],
  ])("%s at %f is %s", async (toolName, probability, level) => {
    const result = await assessRequestMatch(async () => probability, { userRequest: "do it", toolName, callSummary: toolName });
    expect(result.level).toBe(level);
    if (result.level !== "unknown") expect(result.probability).toBe(Math.min(1, probability));
    if (result.level === "warn") {
      expect(result.warning).toBe("This does not look like something you asked for. Check it carefully before allowing.");
    }
  });

  it("is unknown without a client, without a request, on failure or a non-number", async () => {
    const req = { userRequest: "send it", toolName: "apple_mail_send", callSummary: "x" };
    expect(await assessRequestMatch(undefined, req)).toEqual({ level: "unknown" });
    expect(await assessRequestMatch(async () => 0.9, { ...req, userRequest: "  " })).toEqual({ level: "unknown" });
    expect(await assessRequestMatch(async () => { throw new Error("x"); }, req)).toEqual({ level: "unknown" });
    expect(await assessRequestMatch(async () => "0.9" as never, req)).toEqual({ level: "unknown" });
    expect(await assessRequestMatch(async () => undefined, req)).toEqual({ level: "unknown" });
  });

  it("summarises a call from its identifying fields", () => {
    expect(intentCallSummary("apple_mail_send", { body: "b", subject: " Hi ", to: ["a@b.c", 1, "d@e.f"], app: "   " })).toBe(
      "apple_mail_send (to: a@b.c, d@e.f; subject: Hi)",
    );
    expect(intentCallSummary("browser_open", { url: "u".repeat(90) })).toBe(`browser_open (url: ${"u".repeat(80)})`);
    expect(intentCallSummary("desktop_status", {})).toBe("desktop_status");
  });

  it("is added only to cloud turns with hooks and no assess, when a cloud address exists", () => {
    const { hooks } = hooksAnswering("deny");
    const turn = {
      useCloud: true,
      approval: hooks,
      settings: { cloudUrl: "http://127.0.0.1:9/chat", cloudToken: "" },
      getToken: async () => "t",
      userText: "hi",
      history: [],
    };
    expect(withIntentCheck(turn)?.assess).toBeTypeOf("function");
    expect(withIntentCheck({ ...turn, useCloud: false })).toBe(hooks);
    expect(withIntentCheck({ ...turn, settings: { cloudUrl: "", cloudToken: "" } })).toBe(hooks);
    expect(withIntentCheck({ ...turn, approval: undefined })).toBeUndefined();
    const own = { ...hooks, assess: async () => ({ level: "unknown" as const }) };
    expect(withIntentCheck({ ...turn, approval: own })).toBe(own);
  });
});

describe("action log", () => {
  it("puts the newest entry first and keeps 200", () => {
    const entry = (n: number) => ({ id: `act_${n}`, at: n, tool: "t", summary: "s", outcome: "done" as const, via: "card" as const });
    let log: ActionLogEntry[] = Array.from({ length: 200 }, (_, i) => entry(200 - i));
    log = addActionLogEntry(log, entry(201));
    expect(log).toHaveLength(200);
    expect(log[0].id).toBe("act_201");
    expect(log.at(-1)!.id).toBe("act_2");
  });
});
