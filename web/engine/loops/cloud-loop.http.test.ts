import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { runCloudLoop, type CloudLoopInput } from "./cloud-loop";
import { postJson, startCloud, type StandIn } from "../testing/stand-in";
import { recordingTool } from "../testing/recording-tool";
import type { AgentEvent } from "@/records/agent-types";
import { wrapUntrustedResult } from "./untrusted";

let cloud: StandIn & { token: string };

beforeAll(async () => {
  cloud = await startCloud();
});
afterAll(async () => {
  await cloud?.stop();
});
beforeEach(async () => {
  await postJson(`${cloud.origin}/test/model/reset`, {});
});

const script = (...replies: object[]) => postJson(`${cloud.origin}/test/model`, { replies });

async function chatBodies(): Promise<any[]> {
  const all = (await (await fetch(`${cloud.origin}/test/requests?path=/chat`)).json()) as { body: unknown }[];
  return all.map((r) => r.body);
}


async function run(overrides: Partial<CloudLoopInput> = {}): Promise<{ events: AgentEvent[]; bodies: any[] }> {
  const before = (await chatBodies()).length;
  const events: AgentEvent[] = [];
  for await (const event of runCloudLoop({
    url: `${cloud.origin}/chat`,
    token: cloud.token,
    threadId: "thr_1",
    messages: [{ role: "user", content: "hello cloud" }],
    deviceTools: [],
    askUser: false,
    widgets: true,
    ...overrides,
  })) {
    events.push(event);
  }
  return { events, bodies: (await chatBodies()).slice(before) };
}

describe("cloud chat stream over HTTP", () => {
  it("joins lines split across chunks, skips lines that are not JSON and stops at done", async () => {
    await script({
      events: [
        { type: "text-delta", delta: "Hel" },
        "not json",
        "",
        { type: "custom-kind", value: 7 },
        { type: "text-delta", delta: "lo ✓" },
        { type: "done" },
        { type: "text-delta", delta: "after done" },
      ],
    });
    const { events, bodies } = await run();
    expect(events).toEqual([
      { type: "text-delta", delta: "Hel" },
      { type: "custom-kind", value: 7 },
      { type: "text-delta", delta: "lo ✓" },
      { type: "done" },
    ]);
    expect(bodies).toEqual([{ threadId: "thr_1", tools: ["show_widget"], messages: [{ role: "user", content: "hello cloud" }] }]);
  });

  it("reads a last line without a line break", async () => {
    await script({ events: [{ type: "text-delta", delta: "a" }, { type: "text-delta", delta: "b" }], noFinalNewline: true });
    const { events } = await run({ widgets: false });
    expect(events).toEqual([
      { type: "text-delta", delta: "a" },
      { type: "text-delta", delta: "b" },
      { type: "done" },
    ]);
  });

  it("reports an HTTP failure with the start of its body, and a stream error as it came", async () => {
    await script({ status: 500, body: "oops" });
    expect((await run()).events).toEqual([{ type: "error", message: "cloud chat failed: HTTP 500 oops" }]);
    await script({ status: 502, body: "x".repeat(300) });
    expect((await run()).events).toEqual([{ type: "error", message: `cloud chat failed: HTTP 502 ${"x".repeat(200)}` }]);
    await script({ text: "partial ", error: "model overloaded" });
    expect((await run()).events).toEqual([
      { type: "text-delta", delta: "partial " },
      { type: "error", message: "model overloaded" },
    ]);
  });

  it("refuses a request without a valid token as an error event", async () => {
    const { events } = await run({ token: "wrong" });
    expect(events).toHaveLength(1);
    expect(events[0]).toMatchObject({ type: "error" });
    expect((events[0] as { message: string }).message).toMatch(/^cloud chat failed: HTTP 401 /);
  });
});

describe("cloud loop device rounds", () => {
  it("runs device calls, numbers calls without ids and sends the results back wrapped", async () => {
    const list = recordingTool("apple_calendar_list_events", () => ({ events: ["Dentist"] }));
    const send = recordingTool("apple_mail_send", () => {
      throw new Error("Mail is not set up");
    });
    await script(
      { text: "Checking. ", toolCalls: [{ name: "apple_calendar_list_events", input: { query: "x" }, id: "tc_a" }, { name: "web_search", input: {} }] },
      { toolCalls: [{ name: "apple_mail_send", input: { to: ["a@b.c"] }, id: null }, { name: "desktop_launch", input: { app: "Notes" }, id: null }] },
      { text: "All done." },
    );
    const { events, bodies } = await run({ deviceTools: [list.tool, send.tool], askUser: true });

    expect(events.filter((e) => e.type === "tool-result")).toEqual([
      { type: "tool-result", toolName: "apple_calendar_list_events", output: '{"events":["Dentist"]}' },
      { type: "tool-result", toolName: "apple_mail_send", output: "Failed: Mail is not set up" },
      { type: "tool-result", toolName: "desktop_launch", output: "That tool is not available on this device." },
    ]);
    expect(events.at(-1)).toEqual({ type: "done" });
    expect(events.filter((e) => e.type === "tool-call").map((e) => (e as { toolName: string }).toolName)).toEqual([
      "apple_calendar_list_events", "web_search", "apple_mail_send", "desktop_launch",
    ]);
    expect(list.calls).toEqual([{ query: "x" }]);

    expect(bodies).toHaveLength(3);
    expect(bodies[0].tools).toEqual(["ask_user", "show_widget", "apple_calendar_list_events", "apple_mail_send"]);
    expect(bodies[1].messages.slice(1)).toEqual([
      { role: "assistant", content: "Checking. ", toolCalls: [{ id: "tc_a", name: "apple_calendar_list_events", input: { query: "x" } }] },
      {
        role: "tool",
        toolCallId: "tc_a",
        toolName: "apple_calendar_list_events",
        output: wrapUntrustedResult("apple_calendar_list_events", '{"events":["Dentist"]}'),
      },
    ]);
    expect(bodies[2].messages.slice(3)).toEqual([
      {
        role: "assistant",
        content: "",
        toolCalls: [
          { id: "call_1_0", name: "apple_mail_send", input: { to: ["a@b.c"] } },
          { id: "call_1_1", name: "desktop_launch", input: { app: "Notes" } },
        ],
      },
      { role: "tool", toolCallId: "call_1_0", toolName: "apple_mail_send", output: wrapUntrustedResult("apple_mail_send", "Failed: Mail is not set up") },
      { role: "tool", toolCallId: "call_1_1", toolName: "desktop_launch", output: "That tool is not available on this device." },
    ]);
  });

  it("offers Calendar tools for four rounds and agent tools for ten, and still runs later calls", async () => {
    const calendar = recordingTool("apple_calendar_list_events");
    const rounds = (n: number) =>
      Array.from({ length: n }, (_, i) => ({ toolCalls: [{ name: "apple_calendar_list_events", input: { query: `q${i}` } }] }));
    await script(...rounds(5), { text: "done" });
    const short = await run({ deviceTools: [calendar.tool], widgets: false });
    expect(short.bodies.map((b) => b.tools ?? null)).toEqual([
      ["apple_calendar_list_events"], ["apple_calendar_list_events"], ["apple_calendar_list_events"], ["apple_calendar_list_events"], null, null,
    ]);
    expect(calendar.calls).toHaveLength(5);

    const browser = recordingTool("browser_snapshot");
    await script(...rounds(10), { text: "done" });
    const long = await run({ deviceTools: [calendar.tool, browser.tool], widgets: false });
    expect(long.bodies.map((b) => (b.tools ? b.tools.length : 0))).toEqual([2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 0]);
  });

  it("answers a repeated call as already done without running it again", async () => {
    const notes = recordingTool("apple_notes_search");
    await script(
      { toolCalls: [{ name: "apple_notes_search", input: { query: "a" } }] },
      { toolCalls: [{ name: "apple_notes_search", input: { query: "a" } }] },
      { text: "ok" },
    );
    const { events } = await run({ deviceTools: [notes.tool] });
    expect(events.filter((e) => e.type === "tool-result").map((e) => (e as { output: string }).output)).toEqual([
      "apple_notes_search ok",
      "Already done; do not repeat this call.",
    ]);
    expect(notes.calls).toHaveLength(1);
  });

  it("sends the project without its truncated flag", async () => {
    await script({ text: "ok" });
    const project = { name: "Garden", bot: true as const, instructions: "Be brief.", files: [{ name: "a.txt", text: "A" }], truncated: true };
    const { bodies } = await run({ project, widgets: false });
    expect(Object.keys(bodies[0])).toEqual(["threadId", "project", "messages"]);
    expect(bodies[0].project).toEqual({ name: "Garden", bot: true, instructions: "Be brief.", files: [{ name: "a.txt", text: "A" }] });
  });

  it("stops quietly when aborted mid-stream, keeping what arrived", async () => {
    await script({ text: "one two three four five six seven eight", delayMs: 40 });
    const controller = new AbortController();
    const events: AgentEvent[] = [];
    for await (const event of runCloudLoop({
      url: `${cloud.origin}/chat`,
      token: cloud.token,
      threadId: "t",
      messages: [{ role: "user", content: "go" }],
      deviceTools: [],
      askUser: false,
      widgets: false,
      signal: controller.signal,
    })) {
      events.push(event);
      if (events.length === 2) controller.abort();
    }
    expect(events).toEqual([
      { type: "text-delta", delta: "one " },
      { type: "text-delta", delta: "two " },
    ]);
  });
});
