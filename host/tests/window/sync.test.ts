// Sync from the real window: signed in on the cloud stand-in, a chat written in the window reaches a
// device in Node (the two trust each other) and opens there; a restart of the window pulls on from its
// stored cursor instead of from the account's first operation; and closing the window leaves the
// stand-in holding this Mac's goodbye, "accepting" false.
import { withCloud } from "./cloud-stand-in";
import { reportedSteps, runInPage, sandbox, type Sandbox } from "./harness";
import type { PageKit } from "./page-kit";
import { scriptedChat } from "./scripted-chat";
import { signInByEmailCode } from "@/sync/testing/cloud-standin";
import { createDeviceKey } from "@/sync/device-key";
import { TestDevice } from "@/sync/testing/sync-test-device";

/** The page's side: each step reported as {step, ...}. */
async function journey(report: (value: unknown) => Promise<void>, host: (message: unknown) => Promise<any>, data: any, kit: PageKit): Promise<void> {
  const { waitFor, click, type, press } = kit;
  // Every pull this page asks for, with the cursor it starts from and the one it was answered.
  const pulls: { since: number; cursor?: number }[] = [];
  const realFetch = window.fetch.bind(window);
  window.fetch = async (input: RequestInfo | URL, init?: RequestInit) => {
    const sent = typeof init?.body === "string" && init.body.includes('"sync:pull"') ? JSON.parse(init.body) : null;
    const response = await realFetch(input, init);
    if (sent) {
      const pull: { since: number; cursor?: number } = { since: sent.args.since };
      pulls.push(pull);
      response
        .clone()
        .json()
        .then((answer) => (pull.cursor = answer?.value?.cursor))
        .catch(() => {});
    }
    return response;
  };
  const shell = (window as any).__MORVO_INTERNALS__;
  const storedCursor = async () => {
    await shell.invoke("plugin:sql|load", { db: "sqlite:vuri-sync.db" });
    const rows = await shell.invoke("plugin:sql|select", { db: "sqlite:vuri-sync.db", query: "SELECT value FROM sync_meta WHERE key = 'cursor'", values: [] });
    return rows.length ? Number(rows[0].value) : 0;
  };
  const account = async () => {
    const state = await (await fetch(`${data.cloud}/test/state?email=${encodeURIComponent(data.email)}`)).json();
    return state.accounts[0] ?? { devices: [], ops: [], seq: 0 };
  };
  const thisMac = async () => (await account()).devices.find((d: any) => d.deviceId !== data.node.deviceId) ?? null;
  const poll = async <T>(get: () => Promise<T | null | undefined | false>, what: string): Promise<T> => {
    for (let value = await get(), end = Date.now() + 60_000; ; value = await get()) {
      if (value) return value;
      if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
      await kit.sleep(200);
    }
  };

  for (const step of data.steps as string[]) {
    if (step === "write") {
      // Linking devices is its own screen; here the Node device's key is trusted the way linking stores it.
      localStorage.setItem("vuri:trustedDevices", JSON.stringify({ [data.node.deviceId]: data.node.publicKey }));
      localStorage.setItem("vuri:settings", JSON.stringify({ localBaseUrl: `http://127.0.0.1:${data.llamaPort}/v1` }));
      await kit.signIn(data.email, data.cloud);
      await report({ progress: "signed in" });
      const composer = await waitFor(() => document.querySelector<HTMLTextAreaElement>("[data-slot=composer] textarea"), "the composer");
      await click(composer);
      await type(composer, data.text);
      await press("Enter");
      await waitFor(() => document.body.innerText.includes(data.reply) && !document.querySelector("button[aria-label=Stop]"), "the reply");
      await report({ progress: "answered" });
      // The chat's operations reach the account, and this Mac pulls up to them and keeps the cursor.
      const mac = await poll(thisMac, "this Mac among the account's devices");
      const head = await poll(async () => {
        const { ops, seq } = await account();
        return ops.some((op: any) => op.deviceId === mac.deviceId && op.table === "threads") && seq;
      }, "the chat's operations on the stand-in");
      await report({ progress: "pushed", head, pulls });
      const cursor = await poll(async () => {
        const stored = await storedCursor();
        return stored >= head && stored;
      }, "the cursor to reach the account's head");
      await report({ step, mac, cursor, pulls: pulls.map((p) => p.since) });
    } else if (step === "restart") {
      const before = await storedCursor();
      await waitFor(() => pulls.length >= 1 && pulls[0].cursor !== undefined, "the first pull after the restart");
      await report({ step, before, first: pulls[0] });
    } else if (step === "close") {
      await poll(async () => (await thisMac())?.accepting === true, "the heartbeat saying accepting");
      await report({ step, accepting: true });
      await press("w", ["ctrl"]);
      await kit.sleep(20_000);
      await report({ step: "still open" });
    }
  }
}

describe("sync in the real window", () => {
  let box: Sandbox;
  const cloud = withCloud();
  let env: Record<string, string>;
  let llamaPort: number;
  const email = "sync-journey@example.com";
  const address = cloud.url;
  const text = "Remember the blue notebook";
  const reply = "Noted: the blue notebook.";

  beforeAll(async () => {
    box = sandbox();
    const chat = await scriptedChat(box, [
      { match: { system: "Write a short title" }, times: "always", text: '{"title": "Blue notebook"}' },
      { match: { system: "long-term memory" }, times: "always", text: "{}" },
      { match: { user: text }, times: "always", text: reply },
    ]);
    llamaPort = chat.llamaPort;
    env = chat.env;
  });
  const launch = (steps: string[], node: { deviceId: string; publicKey: string }) =>
    runInPage(box, journey, {
      args: ["--test-input", "--test-memory-gb=32"],
      env,
      timeoutMs: 180_000,
      data: { steps, email, cloud: address, llamaPort, text, reply, node },
    });

  const steps = (run: Awaited<ReturnType<typeof launch>>) => reportedSteps(run).filter((r) => !r.progress);

  it("carries a chat to a trusted Node device, keeps the cursor across a restart and says goodbye on close", { timeout: 600_000 }, async () => {
    const { auth } = await signInByEmailCode(address, email);
    const key = createDeviceKey();
    const node = await TestDevice.start({ address, getToken: () => auth.getToken(), key });
    try {
      const peer = { deviceId: key.deviceId, publicKey: key.publicKey };
      const [written] = steps(await launch(["write"], peer));
      expect(written.step).toBe("write");
      expect(written.cursor).toBeGreaterThan(0);

      await node.sync.trust(written.mac.deviceId, written.mac.publicKey);
      await node.pass();
      const chat = node.state.threads.find((t) => t.messages.some((m) => m.text.includes(text)));
      expect(chat?.messages.map((m) => [m.role, m.text])).toEqual([
        ["user", expect.stringContaining(text)],
        ["assistant", reply],
      ]);
      expect(node.warnings).toEqual([]);

      // The same restart ends with the window closed by Ctrl+W.
      const [restarted, closed] = steps(await launch(["restart", "close"], peer));
      expect(restarted.before).toBeGreaterThanOrEqual(written.cursor);
      // No replay from the account's first operation: the first pull starts where the last run left off.
      expect(restarted.first.since).toBeGreaterThanOrEqual(written.cursor);
      expect(closed).toEqual({ step: "close", accepting: true });
      const state = await (await fetch(`${address}/test/state?email=${encodeURIComponent(email)}`)).json();
      const mac = state.accounts[0].devices.find((d: any) => d.deviceId === written.mac.deviceId);
      expect(mac.accepting).toBe(false);
    } finally {
      node.close();
    }
  });
});
