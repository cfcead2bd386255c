import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { withIntentCheck } from "./intent-check";
import { cloudBase, requestMatchProbe } from "./request-match-probe";
import { postJson, startCloud, type StandIn } from "../testing/stand-in";
import type { ApprovalHooks } from "./approvals";

let cloud: StandIn & { token: string };

beforeAll(async () => {
  cloud = await startCloud();
});
afterAll(async () => {
  await cloud?.stop();
});

const safety = (probability: unknown, delayMs = 0) => postJson(`${cloud.origin}/test/safety`, { probability, delayMs });
const settings = () => ({ cloudUrl: `${cloud.origin}/chat/`, cloudToken: "" });
const body = { userRequest: "email Ann", toolName: "apple_mail_send", callSummary: "apple_mail_send (to: ann@x.y)" };

describe("request-match probe over HTTP", () => {
  it("derives the cloud base from the chat address", () => {
    expect(cloudBase("https://c.example/chat")).toBe("https://c.example");
    expect(cloudBase("https://c.example/chat/")).toBe("https://c.example");
    expect(cloudBase("https://c.example/api")).toBe("https://c.example/api");
  });

  it("answers the probability, and nothing for a text, a missing token or a failed request", async () => {
    await safety(0.8);
    expect(await requestMatchProbe(settings(), async () => cloud.token)!(body)).toBe(0.8);
    expect(await requestMatchProbe({ cloudUrl: `${cloud.origin}/chat`, cloudToken: cloud.token }, async () => null)!(body)).toBe(0.8);
    await safety("0.8");
    expect(await requestMatchProbe(settings(), async () => cloud.token)!(body)).toBeUndefined();
    expect(await requestMatchProbe(settings(), async () => null)!(body)).toBeUndefined();
    expect(await requestMatchProbe(settings(), async () => "not-a-session")!(body)).toBeUndefined();
    expect(requestMatchProbe({ cloudUrl: "", cloudToken: "x" }, async () => "t")).toBeUndefined();
    const requests = (await (await fetch(`${cloud.origin}/test/requests?path=/safety/request-match`)).json()) as { body: unknown }[];
    expect(requests[0].body).toEqual(body);
  });

  it("gives up after four seconds and when the reply is stopped", async () => {
    // The stand-in would answer 0.9 after six seconds; only the probe's own limit can make this nothing.
    await safety(0.9, 6000);
    expect(await requestMatchProbe(settings(), async () => cloud.token)!(body)).toBeUndefined();
    const stop = new AbortController();
    const pending = requestMatchProbe(settings(), async () => cloud.token, stop.signal)!(body);
    stop.abort();
    expect(await pending).toBeUndefined();
  }, 15_000);

  it("puts a warning on a card whose action does not match the request", async () => {
    const hooks: ApprovalHooks = { request: async () => "deny", rules: () => [], record: () => {}, remember: () => {} };
    const turn = {
      useCloud: true,
      approval: hooks,
      settings: settings(),
      getToken: async () => cloud.token,
      userText: "what is on my calendar?",
      history: [{ role: "assistant", text: "x".repeat(400) }, { role: "user", text: "u" }],
    };
    await safety(0.45);
    expect(await withIntentCheck(turn)!.assess!("apple_mail_send", { to: ["ann@x.y"] })).toEqual({
      level: "warn",
      probability: 0.45,
      warning: "This does not look like something you asked for. Check it carefully before allowing.",
    });
    expect(await withIntentCheck(turn)!.assess!("apple_notes_create", { title: "t" })).toEqual({ level: "ok", probability: 0.45 });
    const requests = (await (await fetch(`${cloud.origin}/test/requests?path=/safety/request-match`)).json()) as { body: any }[];
    expect(requests.at(-1)!.body).toEqual({
      userRequest: "what is on my calendar?",
      toolName: "apple_notes_create",
      callSummary: "apple_notes_create (title: t)",
      context: "x".repeat(300),
    });
  });
});
