// The stand-in model's answers to the app's side requests, read back by the app's own readers: the prompts
// are built by the app, answered by the stand-in, and must parse as a title, a draft and a memory decision.
import { describe, expect, it } from "vitest";
import { sideTaskReply, unscriptedReply } from "../../../stand-ins/scripted-model/side-tasks.mjs";
import type { SideTaskPrompt } from "../provider/side-task";
import { parseTaskDraft, taskDraftPrompt } from "../tasks/task-draft";
import { memoryPrompt, readMemoryDecision } from "./memory-facts";
import { readTitle, titlePrompt } from "./titles";

// As askSideTask sends a prompt to the chat server.
const requestOf = (prompt: SideTaskPrompt) => ({
  messages: [{ role: "system", content: prompt.system.join("\n\n") }, ...prompt.user.map((content) => ({ role: "user", content }))],
});
const answerTo = (prompt: SideTaskPrompt): string => sideTaskReply(requestOf(prompt))?.text ?? "";

const now = new Date("2026-12-14T12:00:00Z");
const zone = "Europe/Oslo";

describe("titles", () => {
  it.each([
    ["a long line", "What's the weather like in Oslo tomorrow morning, and should I cycle?", "What's the weather like in Oslo"],
    ["a short line", "Hello", "Hello chat chat"],
    ["a line of punctuation", "???", "Chat chat chat"],
    ["a line across lines", "Plan a trip\nto Bergen", "Plan a trip to Bergen"],
  ])("%s", (_name, userText, title) => {
    const read = readTitle(answerTo(titlePrompt(userText, "Here is an answer.")));
    expect(read).toBe(title);
    const count = read?.split(" ").length ?? 0;
    expect(count).toBeGreaterThanOrEqual(3);
    expect(count).toBeLessThanOrEqual(6);
  });
});

describe("task drafts", () => {
  it.each([
    ["a daily request", "Every morning send me the weather in Oslo", "0 8 * * *"],
    ["an hourly request", "Check the train delays every hour", "0 * * * *"],
    ["a weekly request", "Summarise my week on Mondays", "0 9 * * 1"],
  ])("%s passes the app's draft reader", (_name, request, cron) => {
    const draft = parseTaskDraft(answerTo(taskDraftPrompt(request, now, zone)), zone, now.getTime());
    expect(draft).toEqual({
      title: expect.any(String),
      instruction: request,
      schedule: { kind: "cron", expr: cron, tz: zone },
      watch: false,
    });
  });
});

describe("the memory pass", () => {
  it("saves nothing", () => {
    const answer = answerTo(memoryPrompt("I live in Oslo", "Nice!", [], now, zone));
    expect(JSON.parse(answer)).toEqual({ save: false });
    expect(readMemoryDecision(answer)).toEqual({ save: false });
  });
});

describe("any other request", () => {
  it("is no side request and gets the echo", () => {
    const chat = { messages: [{ role: "system", content: "You are a helpful assistant." }, { role: "user", content: "Hi there" }] };
    expect(sideTaskReply(chat)).toBeNull();
    expect(unscriptedReply(chat)).toEqual({ text: "Stand-in reply: Hi there" });
  });
});
