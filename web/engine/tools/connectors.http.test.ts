// The connectors store against the cloud stand-in over HTTP.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { postJson, startCloud, type StandIn } from "../testing/stand-in";
import { ConnectorsStore, type ConnectorAccount, type ConnectorsEnvironment } from "./connectors";

const EMAIL = "engine@test.example";
let cloud: StandIn & { token: string };
beforeAll(async () => {
  cloud = await startCloud();
});
afterAll(async () => {
  await cloud?.stop();
});

const signedIn = (): ConnectorAccount => ({ enabled: true, signedIn: true, getToken: async () => cloud.token });
const settings = () => ({ cloudUrl: `${cloud.origin}/chat/`, cloudToken: "" });

/** A window and document the test fires focus and visibility events on. */
function environment(visible = true) {
  const win = new EventTarget();
  const doc = Object.assign(new EventTarget(), { visibilityState: visible ? "visible" : "hidden" }) as EventTarget & { visibilityState: string };
  return { env: { window: win, document: doc } as unknown as ConnectorsEnvironment, win, doc };
}

async function routeCalls(name: string): Promise<unknown[]> {
  const all = (await (await fetch(`${cloud.origin}/test/requests?path=/connectors/${name}`)).json()) as { body: unknown }[];
  return all.map((r) => r.body);
}

/** Resolves once the store has no refresh running and `check` holds. */
async function settled(store: ConnectorsStore, check: () => boolean = () => true): Promise<void> {
  for (let i = 0; i < 400; i++) {
    if (!store.getState().loading && check()) return;
    await new Promise((r) => setTimeout(r, 10));
  }
  throw new Error(`the store did not settle: ${JSON.stringify(store.getState())}`);
}

const stores: ConnectorsStore[] = [];
function make(over: { account?: ConnectorAccount; env?: ConnectorsEnvironment; opened?: string[]; cloudUrl?: string } = {}) {
  const store = new ConnectorsStore({ ...settings(), ...(over.cloudUrl !== undefined ? { cloudUrl: over.cloudUrl } : {}) }, over.account ?? signedIn(), {
    environment: over.env ?? environment().env,
    openExternal: async (url) => void over.opened?.push(url),
  });
  stores.push(store);
  return store;
}

beforeEach(async () => {
  for (const store of stores.splice(0)) store.dispose();
  await postJson(`${cloud.origin}/test/reset`, {}).catch(() => undefined);
  cloud = { ...cloud, ...(await reSignIn()) };
});

async function reSignIn(): Promise<{ token: string }> {
  const action = (args: unknown) => postJson(`${cloud.origin}/api/action`, { path: "auth:signIn", args });
  await action({ provider: "email-code", params: { email: EMAIL } });
  const { code } = (await (await fetch(`${cloud.origin}/test/email-code?email=${encodeURIComponent(EMAIL)}`)).json()) as { code: string };
  const signed = (await action({ provider: "email-code", params: { email: EMAIL, code } })) as { value: { tokens: { token: string } } };
  return { token: signed.value.tokens.token };
}

const seed = (body: object) => postJson(`${cloud.origin}/test/connectors`, { email: EMAIL, ...body });

describe("connectors over HTTP", () => {
  it("lists connections and waiting approvals once made, with two gmail connections kept apart", async () => {
    await seed({ apps: ["gmail", "gmail", "slack"], approvals: [{ tool: "gmail_send_message", input: { recipient_email: "a@x" }, summary: "Send an email to a@x" }] });
    const store = make();
    await settled(store, () => store.getState().apps.length === 3);
    const state = store.getState();
    expect(state.ready).toBe(true);
    expect(state.apps.map((a) => a.app)).toEqual(["gmail", "gmail", "slack"]);
    expect(new Set(state.apps.map((a) => a.connectionId)).size).toBe(3);
    expect(state.pending).toEqual([
      { id: expect.stringMatching(/^apr_/), tool: "gmail_send_message", input: { recipient_email: "a@x" }, source: "task", summary: "Send an email to a@x" },
    ]);
    expect(state.error).toBeNull();
  });

  it("calls nothing without a cloud address, or when the account is on but signed out", async () => {
    const before = (await routeCalls("list")).length;
    const none = make({ cloudUrl: "" });
    const out = make({ account: { enabled: true, signedIn: false, getToken: async () => null } });
    await none.refresh();
    await out.refresh();
    expect([none.getState().ready, out.getState().ready]).toEqual([false, false]);
    expect(none.getState().apps).toEqual([]);
    expect((await routeCalls("list")).length).toBe(before);
  });

  it("links an app by opening the answered address, then shows it after the next refresh", async () => {
    const opened: string[] = [];
    const store = make({ opened });
    await settled(store);
    await store.connect("notion");
    expect(await routeCalls("link")).toContainEqual({ app: "notion" });
    expect(opened).toHaveLength(1);
    expect(opened[0]).toMatch(new RegExp(`^${cloud.origin}/connectors/authorize\\?state=`));
    // The user finishes in the browser.
    expect((await fetch(opened[0])).status).toBe(200);
    await store.refresh();
    expect(store.getState().apps.map((a) => a.app)).toEqual(["notion"]);
    await expect(store.connect("myspace")).rejects.toThrow('unknown connector "myspace"');
  });

  it("disconnects and refreshes; an unknown connection throws the route's error", async () => {
    await seed({ apps: ["gmail", "slack"] });
    const store = make();
    await settled(store, () => store.getState().apps.length === 2);
    await store.disconnect(store.getState().apps[0].connectionId);
    expect(store.getState().apps.map((a) => a.app)).toEqual(["slack"]);
    await expect(store.disconnect("conn_missing")).rejects.toThrow("connection not found");
  });

  it("decides: answers ran as the route says and refreshes pending whether or not it ran", async () => {
    await seed({
      apps: ["gmail"],
      approvals: [
        { tool: "gmail_send_message", input: {}, summary: "one" },
        { tool: "slack_post_message", input: {}, summary: "two (slack not connected)" },
        { tool: "gmail_send_message", input: {}, summary: "three" },
      ],
    });
    const store = make();
    await settled(store, () => store.getState().pending.length === 3);
    const [one, two, three] = store.getState().pending;
    expect(await store.decide(two.id, "allow-once")).toBe(false);
    expect(store.getState().pending.map((p) => p.summary)).toEqual(["one", "three"]);
    expect(await store.decide(one.id, "deny")).toBe(false);
    expect(await store.decide(three.id, "always-allow")).toBe(true);
    expect(store.getState().pending).toEqual([]);
    expect(await routeCalls("decide")).toContainEqual({ approvalId: three.id, choice: "always-allow" });
  });

  it("keeps the new list and the old approvals when approvals fail after list", async () => {
    await seed({ apps: ["gmail"], approvals: [{ tool: "gmail_send_message", input: {}, summary: "old" }] });
    const store = make();
    await settled(store, () => store.getState().pending.length === 1);
    await seed({ apps: ["slack"] });
    await postJson(`${cloud.origin}/test/fail-next`, { path: "/connectors/approvals", status: 503, body: { error: "approvals are resting" } });
    await store.refresh();
    const state = store.getState();
    expect(state.apps.map((a) => a.app)).toEqual(["gmail", "slack"]);
    expect(state.pending.map((p) => p.summary)).toEqual(["old"]);
    expect(state.error).toBe("approvals are resting");
    expect(state.loading).toBe(false);
    await postJson(`${cloud.origin}/test/fail-next`, { path: "/connectors/list", status: 500, body: "down" });
    await store.refresh();
    expect(store.getState().error).toBe("HTTP 500");
  });

  it("refreshes on focus and visibility only while visible, and stops listening once disposed", async () => {
    const { env, win, doc } = environment(false);
    const store = make({ env });
    await settled(store);
    const count = async () => (await routeCalls("list")).length;
    const start = await count();
    win.dispatchEvent(new Event("focus"));
    doc.dispatchEvent(new Event("visibilitychange"));
    await settled(store);
    expect(await count()).toBe(start);
    doc.visibilityState = "visible";
    doc.dispatchEvent(new Event("visibilitychange"));
    await settled(store, () => true);
    win.dispatchEvent(new Event("focus"));
    for (let i = 0; i < 200 && (await count()) < start + 2; i++) await new Promise((r) => setTimeout(r, 10));
    expect(await count()).toBe(start + 2);
    store.dispose();
    win.dispatchEvent(new Event("focus"));
    doc.dispatchEvent(new Event("visibilitychange"));
    await new Promise((r) => setTimeout(r, 200));
    expect(await count()).toBe(start + 2);
  });

  it("refreshes when the account signs in", async () => {
    await seed({ apps: ["gmail"] });
    const store = make({ account: { enabled: true, signedIn: false, getToken: async () => null } });
    expect(store.getState().ready).toBe(false);
    store.update(settings(), signedIn());
    await settled(store, () => store.getState().apps.length === 1);
    expect(store.getState().ready).toBe(true);
  });
});
