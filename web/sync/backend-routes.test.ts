import { afterAll, beforeAll, describe, expect, it, onTestFinished } from "vitest";
import { readJsonLines } from "./backend-client";
import { type CloudStandIn, startCloudStandIn } from "./testing/cloud-standin";

let cloud: CloudStandIn;
beforeAll(async () => {
  cloud = await startCloudStandIn({ chunkGapMs: 20 });
});
afterAll(async () => {
  await cloud?.stop();
});

async function session(email: string) {
  const { client, auth } = await cloud.signIn(email);
  const token = auth.currentToken()!;
  const post = (route: string, body: unknown, init: RequestInit = {}) =>
    fetch(`${cloud.url}${route}`, {
      method: "POST",
      headers: { "content-type": "application/json", authorization: `Bearer ${token}` },
      body: JSON.stringify(body),
      ...init,
    });
  const json = async <T = Record<string, unknown>>(route: string, body: unknown = {}) => {
    const response = await post(route, body);
    return { status: response.status, body: (await response.json()) as T };
  };
  return { client, token, post, json };
}

async function collect(stream: ReadableStream<Uint8Array>) {
  const events: unknown[] = [];
  for await (const event of readJsonLines(stream)) events.push(event);
  return events;
}

describe("/chat", () => {
  it("streams the scripted reply as JSON lines, read whole however the network cuts them", async () => {
    const { post } = await session("chat@example.com");
    // The second line (63 bytes) is cut at its middle byte, which falls inside the first "✓".
    await cloud.control("/test/model", { replies: [{ chunks: ["Héllo ", "✓✓✓✓✓✓✓✓✓✓"], toolCalls: [{ name: "apple_calendar_list_events", input: { query: "x" } }] }] });
    const body = { threadId: "thr_1", messages: [{ role: "user", content: "what's on today?" }] };
    const response = await post("/chat", body);
    expect(response.status).toBe(200);
    expect(response.headers.get("content-type")).toContain("application/x-ndjson");

    const [raw, parsed] = response.body!.tee();
    const chunks: Uint8Array[] = [];
    const rawDone = (async () => {
      for await (const chunk of raw as unknown as AsyncIterable<Uint8Array>) chunks.push(chunk);
    })();
    const events = await collect(parsed);
    await rawDone;

    expect(events).toEqual([
      { type: "text-delta", delta: "Héllo " },
      { type: "text-delta", delta: "✓✓✓✓✓✓✓✓✓✓" },
      { type: "tool-call", toolName: "apple_calendar_list_events", input: { query: "x" }, toolCallId: "tc_1" },
      { type: "done" },
    ]);
    // The body is exactly one JSON line per event. How the writes (20 ms apart, cut inside a character)
    // reach the reader is the machine's business: a busy one reads them together. The reader's handling of
    // every cut is tested on its own, byte by byte.
    const whole = new TextDecoder().decode(Buffer.concat(chunks));
    expect(whole.endsWith("\n")).toBe(true);
    expect(whole.trimEnd().split("\n").map((line) => JSON.parse(line))).toEqual(events);
    const requests = await cloud.read<Array<{ body: unknown }>>("/test/requests?path=/chat");
    expect(requests.at(-1)!.body).toEqual(body);
  });

  it("lets the reader skip empty and broken lines and read a last line without a line break", async () => {
    const { post } = await session("chatlines@example.com");
    await cloud.control("/test/model", {
      replies: [{ events: [{ type: "text-delta", delta: "a" }, "not json", "   ", { type: "custom", x: 1 }, { type: "done" }], noFinalNewline: true }],
    });
    const response = await post("/chat", { threadId: "t", messages: [{ role: "user", content: "hi" }] });
    expect(await collect(response.body!)).toEqual([{ type: "text-delta", delta: "a" }, { type: "custom", x: 1 }, { type: "done" }]);
  });

  it.each([
    ["a scripted failure", { status: 500, body: "oops" }, 500, "oops"],
    ["a scripted JSON failure", { status: 503, body: { error: "busy" } }, 503, '{"error":"busy"}'],
  ])("answers %s as the HTTP status and body", async (_what, reply, status, text) => {
    const { post } = await session("chatfail@example.com");
    await cloud.control("/test/model", { replies: [reply] });
    const response = await post("/chat", { threadId: "t", messages: [{ role: "user", content: "hi" }] });
    expect(response.status).toBe(status);
    expect(await response.text()).toBe(text);
  });

  it("uses a reply only for the message it matches, and otherwise echoes the message", async () => {
    const { post } = await session("chatmatch@example.com");
    await cloud.control("/test/model/reset");
    await cloud.control("/test/model", { replies: [{ match: "weather", text: "Sunny." }] });
    const ask = async (content: string) =>
      (await collect((await post("/chat", { threadId: "t", messages: [{ role: "user", content: [{ type: "text", text: content }] }] })).body!))
        .filter((e) => (e as { type: string }).type === "text-delta")
        .map((e) => (e as { delta: string }).delta)
        .join("");
    expect(await ask("hello")).toBe("Stand-in reply: hello");
    expect(await ask("and the weather?")).toBe("Sunny.");
    expect(await ask("and the weather?")).toBe("Stand-in reply: and the weather?");
  });

  it("reads the chat server's script: uses, matches on offered tools and the last role, dropped streams", async () => {
    const { post } = await session("chatscript@example.com");
    await cloud.control("/test/model/reset");
    await cloud.control("/test/model", {
      replies: [
        { match: { lastRole: "tool" }, text: "It is sunny." },
        { match: { tool: "apple_calendar_list_events" }, toolCalls: [{ name: "apple_calendar_list_events", input: {} }], times: 2 },
        { match: "cut", text: "one two three", cutAfter: 2 },
        { match: "fail", status: 502 },
      ],
    });
    const events = async (body: object) => collect((await post("/chat", { threadId: "t", ...body })).body!);
    const asking = { tools: ["apple_calendar_list_events"], messages: [{ role: "user", content: "my day?" }] };
    for (let i = 0; i < 2; i += 1) expect((await events(asking))[0]).toMatchObject({ type: "tool-call", toolName: "apple_calendar_list_events" });
    expect(await events(asking)).toEqual([
      { type: "text-delta", delta: "Stand-in " },
      { type: "text-delta", delta: "reply: " },
      { type: "text-delta", delta: "my " },
      { type: "text-delta", delta: "day?" },
      { type: "done" },
    ]);
    const answered = { messages: [...asking.messages, { role: "assistant", content: "", toolCalls: [] }, { role: "tool", toolCallId: "tc_1", toolName: "apple_calendar_list_events", output: "[]" }] };
    expect(await events(answered)).toContainEqual({ type: "text-delta", delta: "sunny." });

    const cut = await post("/chat", { threadId: "t", messages: [{ role: "user", content: "cut" }] });
    const received: unknown[] = [];
    await expect(
      (async () => {
        for await (const event of readJsonLines(cut.body!)) received.push(event);
      })(),
    ).rejects.toThrow();
    expect(received).toEqual([
      { type: "text-delta", delta: "one " },
      { type: "text-delta", delta: "two " },
    ]);
    const failed = await post("/chat", { threadId: "t", messages: [{ role: "user", content: "fail" }] });
    expect(failed.status).toBe(502);
    expect(await failed.json()).toEqual({ error: "stand-in failure" });
  });

  it("refuses requests without a signed-in token and bodies without messages", async () => {
    const response = await fetch(`${cloud.url}/chat`, { method: "POST", body: JSON.stringify({ threadId: "t", messages: [] }) });
    expect(response.status).toBe(401);
    expect(await response.json()).toEqual({ error: "Not signed in." });
    const { json } = await session("chatbad@example.com");
    expect(await json("/chat", { threadId: "t" })).toEqual({ status: 400, body: { error: '/chat: "messages" must be a list' } });
  });
});

describe("/tool, /image and /safety/request-match", () => {
  it("answers web search with default or scripted results and errors", async () => {
    const { json } = await session("tool@example.com");
    const search = await json<{ result: { results: Array<{ title: string; url: string }> } }>("/tool", {
      toolName: "web_search",
      input: { objective: "tides", search_queries: ["tide times", "high tide"] },
    });
    expect(search.status).toBe(200);
    expect(search.body.result.results.map((r) => r.title)).toEqual(["Result 1 for tide times", "Result 2 for high tide"]);

    await cloud.control("/test/tool", { toolName: "web_search", result: "scripted text" });
    await cloud.control("/test/tool", { toolName: "web_search", status: 502, error: "search is down" });
    await cloud.control("/test/tool", { toolName: "web_search", status: 500 });
    expect(await json("/tool", { toolName: "web_search", input: {} })).toEqual({ status: 200, body: { result: "scripted text" } });
    expect(await json("/tool", { toolName: "web_search", input: {} })).toEqual({ status: 502, body: { error: "search is down" } });
    expect(await json("/tool", { toolName: "web_search", input: {} })).toEqual({ status: 500, body: {} });
    expect(await json("/tool", { toolName: "rm_rf", input: {} })).toEqual({ status: 400, body: { error: 'unknown tool "rm_rf"' } });
  });

  it("runs a connected-app tool only for a connected app", async () => {
    const { json } = await session("toolapp@example.com");
    expect(await json("/tool", { toolName: "gmail_list_messages", input: {} })).toEqual({ status: 400, body: { error: "Gmail isn't connected." } });
    await cloud.control("/test/connectors", { email: "toolapp@example.com", apps: ["gmail"] });
    const ran = await json("/tool", { toolName: "gmail_list_messages", input: { query: "is:unread" } });
    expect(ran.status).toBe(200);
    expect(ran.body.result).toEqual({ ok: true, tool: "gmail_list_messages", input: { query: "is:unread" } });
    expect((await json("/tool", { toolName: "drive_search_files", input: { q: "x" } })).body).toEqual({ error: "Google Drive isn't connected." });
  });

  it("makes a small PNG that depends on the prompt", async () => {
    const { json } = await session("image@example.com");
    const one = await json<{ image: string; mediaType: string }>("/image", { prompt: "a red fox" });
    const two = await json<{ image: string; mediaType: string }>("/image", { prompt: "a blue whale", image: "data:image/png;base64,AAAA" });
    expect(one.body.mediaType).toBe("image/png");
    expect([...Buffer.from(one.body.image, "base64").subarray(0, 8)]).toEqual([137, 80, 78, 71, 13, 10, 26, 10]);
    expect(two.body.image).not.toBe(one.body.image);
    expect(await json("/image", { prompt: "" })).toEqual({ status: 400, body: { error: '/image: "prompt" must be a non-empty text' } });
    await cloud.control("/test/fail-next", { path: "/image", status: 502, body: { error: "busy" } });
    expect(await json("/image", { prompt: "x" })).toEqual({ status: 502, body: { error: "busy" } });
  });

  it("answers the safety check's probability as set, after the set delay", async () => {
    const { json, post } = await session("safety@example.com");
    onTestFinished(() => cloud.control("/test/safety", { probability: 0.9 }));
    const body = { userRequest: "email Sam", toolName: "gmail_send_message", callSummary: "gmail_send_message (recipient_email: sam@x.com)" };
    expect(await json("/safety/request-match", body)).toEqual({ status: 200, body: { probability: 0.9 } });
    await cloud.control("/test/safety", { probability: "0.2" });
    expect((await json("/safety/request-match", body)).body).toEqual({ probability: "0.2" });
    await cloud.control("/test/safety", { probability: 0.1, delayMs: 2_000 });
    await expect(post("/safety/request-match", body, { signal: AbortSignal.timeout(200) })).rejects.toThrow();
  });
});

describe("connectors", () => {
  it("links an app in the browser, lists it and disconnects it", async () => {
    const { json } = await session("connect@example.com");
    expect(await json("/connectors/list")).toEqual({ status: 200, body: { apps: [] } });
    const link = await json<{ url: string }>("/connectors/link", { app: "gmail" });
    expect(link.body.url).toMatch(/\/connectors\/authorize\?state=/);
    const page = await fetch(link.body.url);
    expect(await page.text()).toContain("Gmail is connected.");
    expect((await fetch(link.body.url)).status).toBe(400); // a link works once
    const { body } = await json<{ apps: Array<{ app: string; connectionId: string }> }>("/connectors/list");
    expect(body.apps.map((a) => a.app)).toEqual(["gmail"]);
    expect(await json("/connectors/disconnect", { connectionId: body.apps[0]!.connectionId })).toEqual({ status: 200, body: { ok: true } });
    expect(await json("/connectors/list")).toEqual({ status: 200, body: { apps: [] } });
    expect(await json("/connectors/disconnect", { connectionId: "conn_nope" })).toEqual({ status: 404, body: { error: "connection not found" } });
    expect(await json("/connectors/link", { app: "myspace" })).toEqual({ status: 400, body: { error: 'unknown connector "myspace"' } });
  });

  it("decides waiting approvals: allowed actions of connected apps run, denied ones don't", async () => {
    const { json } = await session("approve@example.com");
    await cloud.control("/test/connectors", {
      email: "approve@example.com",
      apps: ["slack"],
      approvals: [
        { tool: "slack_post_message", input: { channel: "C1", text: "hi" }, summary: "Post to C1" },
        { tool: "slack_post_message", input: { channel: "C2", text: "no" }, summary: "Post to C2" },
        { tool: "gmail_send_message", input: {}, summary: "Send mail" },
      ],
    });
    const { body } = await json<{ approvals: Array<{ id: string; tool: string; source: string; summary: string }> }>("/connectors/approvals");
    expect(body.approvals.map((a) => [a.tool, a.summary, a.source])).toEqual([
      ["slack_post_message", "Post to C1", "task"],
      ["slack_post_message", "Post to C2", "task"],
      ["gmail_send_message", "Send mail", "task"],
    ]);
    const [allow, deny, unconnected] = body.approvals;
    expect((await json("/connectors/decide", { approvalId: allow!.id, choice: "allow-once" })).body).toEqual({ ran: true });
    expect((await json("/connectors/decide", { approvalId: deny!.id, choice: "deny" })).body).toEqual({ ran: false });
    expect((await json("/connectors/decide", { approvalId: unconnected!.id, choice: "always-allow" })).body).toEqual({ ran: false });
    expect((await json("/connectors/approvals")).body).toEqual({ approvals: [] });
    expect(await json("/connectors/decide", { approvalId: allow!.id, choice: "allow-once" })).toEqual({ status: 404, body: { error: "approval not found" } });
    expect((await json("/connectors/decide", { approvalId: "x", choice: "maybe" })).status).toBe(400);
  });
});

describe("scheduled tasks", () => {
  type Task = { _id: string; enabled: boolean; nextRunAt: number; botName?: string; botMemory?: boolean; botFiles?: boolean };
  const schedule = (value: unknown) => JSON.stringify(value);

  it("runs a cloud task when it falls due and delivers its output once", async () => {
    const { client } = await session("cloudtask@example.com");
    await cloud.control("/test/clock", { freeze: true });
    onTestFinished(() => cloud.control("/test/clock", { freeze: false }));
    const taskId = await client.mutation<string>("tasks:create", { threadId: "thr_a", title: "Daily brief", instruction: "Brief me", schedule: schedule({ kind: "cron", expr: "*/15 * * * *", tz: "Europe/Paris" }) });
    const [task] = await client.query<Task[]>("tasks:list");
    expect(task!.nextRunAt % (15 * 60_000)).toBe(0);
    expect(await client.query("tasks:pendingOutput", { taskId })).toBeNull();

    await cloud.control("/test/model", { replies: [{ match: "Brief me", text: "Three things today." }] });
    const { now } = await cloud.read<{ now: number }>("/test/clock");
    await cloud.control("/test/clock", { advanceMs: task!.nextRunAt - now });
    const pending = await client.query<{ runId: string; output: string }>("tasks:pendingOutput", { taskId });
    expect(pending.output).toBe("Three things today.");
    expect((await client.query<Task[]>("tasks:list"))[0]!.nextRunAt).toBe(task!.nextRunAt + 15 * 60_000);

    await client.mutation("deliver:acknowledge", { runId: pending.runId });
    expect(await client.query("tasks:pendingOutput", { taskId })).toBeNull();
    expect(await client.query("tasks:listRuns", { taskId })).toEqual([{ _id: pending.runId, startedAt: task!.nextRunAt, status: "delivered" }]);
  });

  it("reports a cloud run the model fails as a retryable failed run", async () => {
    const { client } = await session("cloudfail@example.com");
    const taskId = await client.mutation<string>("tasks:create", { threadId: "thr_f", title: "Fails", instruction: "Break", schedule: schedule({ kind: "cron", expr: "0 8 * * *", tz: "UTC" }) });
    await cloud.control("/test/model", { replies: [{ match: "Break", error: "model overloaded" }, { match: "Break", status: 503 }] });
    await client.mutation("tasks:runNow", { taskId });
    await client.mutation("tasks:runNow", { taskId });
    const items = await client.query<Array<{ kind: string; error: string; retryable: boolean }>>("tasks:needsYou");
    expect(items.map(({ kind, error, retryable }) => ({ kind, error, retryable }))).toEqual([
      { kind: "failed", error: "model overloaded", retryable: true },
      { kind: "failed", error: "The cloud run failed (HTTP 503).", retryable: true },
    ]);
    expect(await client.query("tasks:pendingOutput", { taskId })).toBeNull();
    const runId = (await client.query<Array<{ runId: string }>>("tasks:needsYou"))[0]!.runId;
    await client.mutation("tasks:acknowledgeRun", { runId });
    expect(await client.query("tasks:needsYou")).toHaveLength(1);
  });

  it("hands a bot task without a cloud copy to one device, and tracks waiting, failure and retry", async () => {
    const { client } = await session("devicetask@example.com");
    const taskId = await client.mutation<string>("tasks:create", { threadId: "thr_b", title: "Watch prices", instruction: "Tell me if it drops", schedule: schedule({ kind: "once", at: 0 }), watch: true, botId: "prj_1" });
    expect(await client.query("tasks:dueOnDevice")).toEqual([{ taskId, threadId: "thr_b", title: "Watch prices", instruction: "Tell me if it drops", watch: true }]);
    const { runId } = await client.mutation<{ runId: string }>("tasks:claimDeviceRun", { taskId });
    expect(await client.mutation("tasks:claimDeviceRun", { taskId })).toBeNull(); // another device comes too late
    expect(await client.query("tasks:dueOnDevice")).toEqual([]);
    expect((await client.query<Task[]>("tasks:list"))[0]!.enabled).toBe(false); // a once task has run

    await client.mutation("tasks:deviceRunWaiting", { runId, summary: "Send an email to Sam", device: "Mac" });
    expect(await client.query("tasks:needsYou")).toEqual([expect.objectContaining({ kind: "waiting", taskId, runId, title: "Watch prices", summary: "Send an email to Sam", device: "Mac" })]);
    await client.mutation("tasks:deviceRunWaiting", { runId, summary: null, device: "Mac" });
    expect(await client.query("tasks:needsYou")).toEqual([]);

    await client.mutation("tasks:finishDeviceRun", { runId, error: "The app was busy, so this run was skipped." });
    expect(await client.query("tasks:needsYou")).toEqual([expect.objectContaining({ kind: "failed", runId, error: "The app was busy, so this run was skipped.", retryable: true })]);
    await expect(client.mutation("tasks:finishDeviceRun", { runId })).rejects.toThrow("not running on a device");

    await client.mutation("tasks:retryRun", { runId });
    expect(await client.query("tasks:needsYou")).toEqual([]);
    const retry = await client.mutation<{ runId: string }>("tasks:claimDeviceRun", { taskId });
    await client.mutation("tasks:finishDeviceRun", { runId: retry.runId, outcome: "nothing" });
    const statuses = (await client.query<Array<{ status: string }>>("tasks:listRuns", { taskId })).map((r) => r.status);
    expect(statuses).toEqual(["skipped", "failed"]);
  });

  it("moves a bot task between devices and the cloud, and pauses, resumes and removes tasks", async () => {
    const { client } = await session("runmode@example.com");
    const taskId = await client.mutation<string>("tasks:create", { threadId: "thr_c", title: "Bot", instruction: "Go", schedule: schedule({ kind: "cron", expr: "0 9 * * 1-5", tz: "UTC" }), botId: "prj_2" });
    await client.mutation("tasks:setRunMode", { taskId, cloudBot: { name: "Helper", instructions: "Be brief", memory: ["likes tea"] } });
    expect((await client.query<Task[]>("tasks:list"))[0]).toMatchObject({ botName: "Helper", botMemory: true, botFiles: false });
    await client.mutation("tasks:updateBotSnapshot", { taskId, bot: { name: "Helper 2", instructions: "", files: [{ name: "a.txt", text: "x" }] } });
    expect((await client.query<Task[]>("tasks:list"))[0]).toMatchObject({ botName: "Helper 2", botMemory: false, botFiles: true });
    await client.mutation("tasks:setRunMode", { taskId });
    expect((await client.query<Task[]>("tasks:list"))[0]!.botName).toBeUndefined();

    await client.mutation("tasks:pause", { taskId });
    expect((await client.query<Task[]>("tasks:list"))[0]!.enabled).toBe(false);
    await client.mutation("tasks:resume", { taskId });
    expect((await client.query<Task[]>("tasks:list"))[0]!.enabled).toBe(true);
    await client.mutation("tasks:runNow", { taskId });
    expect(await client.query("tasks:dueOnDevice")).toHaveLength(1);
    await client.mutation("tasks:remove", { taskId });
    expect(await client.query("tasks:list")).toEqual([]);
    expect(await client.query("tasks:dueOnDevice")).toEqual([]);
  });

  it("shows a cloud run's drafts until each is decided", async () => {
    const { client, json } = await session("review@example.com");
    await cloud.control("/test/connectors", { email: "review@example.com", apps: ["gmail"] });
    const taskId = await client.mutation<string>("tasks:create", { threadId: "thr_d", title: "Inbox", instruction: "Triage", schedule: schedule({ kind: "cron", expr: "0 8 * * *", tz: "UTC" }) });
    const run = await cloud.control<{ _id: string }>("/test/tasks/review", { email: "review@example.com", taskId, drafts: [{ tool: "gmail_send_message", input: { subject: "Re" }, summary: "Reply to Sam" }] });
    const [item] = await client.query<Array<{ kind: string; runId: string; drafts: Array<{ id: string; tool: string; summary: string }> }>>("tasks:needsYou");
    expect(item).toMatchObject({ kind: "review", runId: run._id, drafts: [{ tool: "gmail_send_message", summary: "Reply to Sam" }] });
    expect((await json("/connectors/decide", { approvalId: item!.drafts[0]!.id, choice: "allow-once" })).body).toEqual({ ran: true });
    expect(await client.query("tasks:needsYou")).toEqual([]);
  });

  it.each([
    [{ kind: "weekly" }, 'schedule kind must be "once" or "cron"'],
    [{ kind: "cron", expr: "* * *", tz: "UTC" }, "a cron expression has five fields"],
    [{ kind: "cron", expr: "0 9 * * *", tz: "Mars/Olympus" }, "unknown time zone"],
    [{ kind: "once" }, "a once schedule needs the time at"],
  ])("refuses the schedule %j", async (value, message) => {
    const { client } = await session("badschedule@example.com");
    await expect(client.mutation("tasks:create", { threadId: "t", title: "x", instruction: "y", schedule: schedule(value) })).rejects.toThrow(message);
  });
});

describe("feedback and shared pages", () => {
  it("stores feedback and reports, refusing fields the backend doesn't take", async () => {
    const { client } = await session("feedback@example.com");
    await client.mutation("feedback:submit", { scope: "message", rating: "bad", category: "tool-problem", modelId: "cloud", label: "cloud", appVersion: "0.1.0" });
    await client.mutation("feedback:report", { kind: "bug", message: "It broke", contactOk: true, platform: "macos", appVersion: "0.1.0" });
    await expect(client.mutation("feedback:submit", { scope: "message", rating: "good", modelId: "m", appVersion: "0.1.0", msgId: "msg_1" })).rejects.toThrow(
      'feedback:submit: unexpected field "msgId"',
    );
    const state = await cloud.read<{ accounts: Array<{ feedback: unknown[]; reports: unknown[] }> }>("/test/state?email=feedback@example.com");
    expect(state.accounts[0]!.feedback).toEqual([expect.objectContaining({ scope: "message", rating: "bad", category: "tool-problem", modelId: "cloud" })]);
    expect(state.accounts[0]!.reports).toEqual([expect.objectContaining({ kind: "bug", message: "It broke", contactOk: true, platform: "macos" })]);
  });

  it("publishes a page anyone with the link can read, escaped, until it is revoked", async () => {
    const { client } = await session("share@example.com");
    const { token } = await client.mutation<{ token: string }>("shares:create", {
      title: "<script>alert(1)</script> Plans",
      messages: [
        { id: "msg_1", role: "user", text: "Ideas?", createdAt: 1 },
        { id: "msg_2", role: "assistant", text: "Try <b>this</b>", createdAt: 2 },
      ],
    });
    const listed = await client.query<Array<{ token: string; title: string; createdAt: number }>>("shares:listMine");
    expect(listed.map((s) => [s.token, s.title])).toEqual([[token, "<script>alert(1)</script> Plans"]]);

    const page = await fetch(`${cloud.url}/s/${token}`);
    const html = await page.text();
    expect(page.headers.get("content-security-policy")).toContain("default-src 'none'");
    expect(html).toContain("&lt;script&gt;alert(1)&lt;/script&gt; Plans");
    expect(html).toContain("Try &lt;b&gt;this&lt;/b&gt;");
    expect(html).not.toContain("<script>");

    await client.mutation("shares:revoke", { token });
    expect((await fetch(`${cloud.url}/s/${token}`)).status).toBe(404);
    expect(await client.query("shares:listMine")).toEqual([]);
    await expect(client.mutation("shares:create", { title: "x", messages: [{ role: "system", text: "no" }] })).rejects.toThrow('needs a role "user" or "assistant"');
  });
});

describe("page origins", () => {
  it("answers a test's own page origin when it is named, and refuses others", async () => {
    const other = await startCloudStandIn({ origins: ["http://127.0.0.1:5555"] });
    try {
      const from = (origin: string) => fetch(`${other.url}/api/query`, { method: "POST", headers: { origin }, body: JSON.stringify({ path: "users:me", args: {} }) });
      const named = await from("http://127.0.0.1:5555");
      expect(named.headers.get("access-control-allow-origin")).toBe("http://127.0.0.1:5555");
      expect(await named.json()).toEqual({ status: "error", errorMessage: "Not signed in." });
      expect((await from("morvo://localhost")).status).toBe(200);
      expect((await from("http://127.0.0.1:5556")).status).toBe(403);
    } finally {
      await other.stop();
    }
  });
});
