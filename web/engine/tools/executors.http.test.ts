// The executors that reach the cloud, against the cloud stand-in over HTTP.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { defaultSettings, type Settings } from "@/records/controller-types";
import { postJson, startCloud, type StandIn } from "../testing/stand-in";
import type { ActionRecord, ApprovalHooks } from "./approvals";
import { connectorTools, webSearchTools } from "./executors";

let cloud: StandIn & { token: string };
let settings: Settings;

beforeAll(async () => {
  cloud = await startCloud();
  settings = { ...defaultSettings(""), cloudUrl: `${cloud.origin}/chat`, webSearch: true, webSearchNoticeAccepted: true };
  await postJson(`${cloud.origin}/test/connectors`, { email: "engine@test.example", apps: ["gmail"] });
});
afterAll(async () => {
  await cloud?.stop();
});

const scriptTool = (answer: object) => postJson(`${cloud.origin}/test/tool`, answer);
const failNext = (answer: object) => postJson(`${cloud.origin}/test/fail-next`, { path: "/tool", ...answer });
const token = async () => cloud.token;
const search = () => webSearchTools(settings, token)[0];
const query = { objective: "Oslo weather", search_queries: ["oslo weather"] };

async function toolRequests(): Promise<any[]> {
  return ((await (await fetch(`${cloud.origin}/test/requests?path=/tool`)).json()) as { body: unknown }[]).map((r) => r.body);
}

describe("web_search over HTTP", () => {
  it("answers the route's result: a text unchanged, anything else as JSON, and sends the call", async () => {
    await scriptTool({ toolName: "web_search", result: "Sunny." });
    expect(await search().execute(query)).toBe("Sunny.");
    expect((await toolRequests()).at(-1)).toEqual({ toolName: "web_search", input: query });
    const answer = await search().execute(query);
    expect(JSON.parse(String(answer)).results[0]).toMatchObject({ url: "https://example.com/search/oslo%20weather" });
    await scriptTool({ toolName: "web_search", result: "r".repeat(9000) });
    expect(await search().execute(query)).toBe(`${"r".repeat(8000)}\n[truncated]`);
  });

  it("uses the settings' token when the account has none", async () => {
    await scriptTool({ toolName: "web_search", result: "ok" });
    expect(await webSearchTools({ ...settings, cloudToken: cloud.token }, async () => null)[0].execute(query)).toBe("ok");
    await expect(webSearchTools(settings, async () => null)[0].execute(query)).rejects.toThrow("Not signed in.");
  });

  it.each<[string, () => Promise<unknown>, string]>([
    ["the body's error", () => scriptTool({ toolName: "web_search", status: 502, error: "search backend is down" }), "search backend is down"],
    ["a failure without an error text", () => scriptTool({ toolName: "web_search", status: 500, body: {} }), "search failed (500)"],
    ["a failure with an unreadable body", () => failNext({ status: 500, body: "<html>oops</html>" }), "search failed (500)"],
    ["a success with an unreadable body", () => failNext({ status: 200, body: "not json" }), "search answered something that is not JSON (200)"],
  ])("fails with %s", async (_name, arrange, message) => {
    await arrange();
    await expect(search().execute(query)).rejects.toThrow(message);
  });
});

describe("a connected-app call over HTTP", () => {
  function gate() {
    const log: ActionRecord[] = [];
    const hooks: ApprovalHooks = { request: async () => "allow-once", rules: () => [], record: (e) => void log.push(e), remember: () => {} };
    return { hooks, log };
  }
  const send = (hooks: ApprovalHooks) => connectorTools(settings, token, ["gmail"], hooks).find((t) => t.spec.name === "gmail_send_message")!;
  const mail = { recipient_email: "ann@x.example", subject: "Hi", body: "Hello" };

  it("runs after the card, logs it done and answers the result", async () => {
    const { hooks, log } = gate();
    const answer = JSON.parse(String(await send(hooks).execute(mail)));
    expect(answer).toEqual({ ok: true, tool: "gmail_send_message", input: mail });
    expect(log).toEqual([{ tool: "gmail_send_message", summary: "Send an email to ann@x.example: “Hi”", outcome: "done", via: "card" }]);
  });

  it("answers \"done\" for a success without a result", async () => {
    await scriptTool({ toolName: "gmail_read_message" });
    const read = connectorTools(settings, token, ["gmail"]).find((t) => t.spec.name === "gmail_read_message")!;
    expect(await read.execute({ message_id: "m1" })).toBe("done");
  });

  it.each<[string, object, string]>([
    ["the body's error", { status: 403, error: "Gmail needs to be connected again." }, "Gmail needs to be connected again."],
    ["no error text", { status: 500, body: {} }, "gmail_send_message failed (500)"],
    ["an unreadable body", { status: 500, body: "Bad gateway" }, "gmail_send_message failed (500)"],
  ])("logs a failure with %s as failed and throws it to the loop", async (_name, answer, message) => {
    await scriptTool({ toolName: "gmail_send_message", ...answer });
    const { hooks, log } = gate();
    await expect(send(hooks).execute(mail)).rejects.toThrow(message);
    expect(log.map((e) => e.outcome)).toEqual(["failed"]);
  });
});
