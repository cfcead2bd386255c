import { describe, expect, it } from "vitest";
import { bridgeCalls, newContext, setUpPageTests } from "./harness";

const setup = setUpPageTests();

describe("static server", () => {
  it.each([
    ["/", "text/html"],
    ["/favicon.svg", "image/svg+xml"],
    ["/some/deep/route", "text/html"],
  ])("serves %s as %s", async (path, type) => {
    const response = await fetch(new URL(path, setup.site.url));
    expect(response.status).toBe(200);
    expect(response.headers.get("content-type")).toContain(type);
  });

  it("never serves files outside the page", async () => {
    const response = await fetch(new URL("/..%2f..%2fpackage.json", setup.site.url));
    expect(await response.text()).not.toContain('"name": "morvo-ai-web"');
  });
});

describe("fake host bridge", () => {
  it("answers, refuses and records commands the way the host does, in the top frame only", async () => {
    const context = await newContext(setup.browser, {
      bridge: { commands: { open_url: { result: null }, total: { error: "no memory figure" } } },
    });
    const page = await context.newPage();
    await page.goto(setup.site.url);
    const outcomes = await page.evaluate(async () => {
      const internals = window.__MORVO_INTERNALS__!;
      const settle = (promise: Promise<unknown>) =>
        promise.then((value) => ({ value }), (error: unknown) => ({ error }));
      return [
        await settle(internals.invoke("open_url", { url: "https://example.org/" })),
        await settle(internals.invoke("total")),
        await settle(internals.invoke("plugin:sql|load", { db: "x" })),
      ];
    });
    expect(outcomes).toEqual([
      { value: null },
      { error: "no memory figure" },
      { error: "Command plugin:sql|load not found" },
    ]);
    // The sign-in's deep-link listener asks for the start-up link on its own; only the test's calls count.
    const ownCalls = (await bridgeCalls(page)).filter((call) => call.cmd !== "plugin:deep-link|get_current" && !call.cmd.startsWith("plugin:store|"));
    expect(ownCalls).toEqual([
      { cmd: "open_url", args: { url: "https://example.org/" } },
      { cmd: "total", args: {} },
      { cmd: "plugin:sql|load", args: { db: "x" } },
    ]);
    const inFrame = await page.evaluate(async () => {
      const frame = document.createElement("iframe");
      frame.src = "/favicon.svg";
      document.body.append(frame);
      await new Promise((resolve) => frame.addEventListener("load", resolve));
      return "__MORVO_INTERNALS__" in frame.contentWindow!;
    });
    expect(inFrame).toBe(false);
    await context.close();
  });

  it("passes channels as their ids and delivers their messages; refuses arguments that are not JSON", async () => {
    const context = await newContext(setup.browser, { bridge: { commands: { speech_start: { result: null } } } });
    const page = await context.newPage();
    await page.goto(setup.site.url);
    const outcome = await page.evaluate(async () => {
      const internals = window.__MORVO_INTERNALS__!;
      const channel = new internals.Channel<unknown>();
      const seen: unknown[] = [];
      channel.onmessage = (message) => seen.push(message);
      await internals.invoke("speech_start", { channel });
      const send = (window as unknown as { __fakeBridgeSend: (id: number, message: unknown) => void }).__fakeBridgeSend;
      send(channel.id, { kind: "level", level: 0.5 });
      const refusal = await internals.invoke("speech_start", { big: 1n }).catch((error: unknown) => error);
      return { id: channel.id, seen, refusal: typeof refusal };
    });
    expect(outcome.seen).toEqual([{ kind: "level", level: 0.5 }]);
    expect(outcome.refusal).toBe("string");
    const ownCalls = (await bridgeCalls(page)).filter((call) => call.cmd !== "plugin:deep-link|get_current" && !call.cmd.startsWith("plugin:store|"));
    expect(ownCalls).toEqual([{ cmd: "speech_start", args: { channel: { __channel__: outcome.id } } }]);
    await context.close();
  });

  it("delivers broadcast events to listeners until they stop listening", async () => {
    const context = await newContext(setup.browser, { bridge: true });
    const page = await context.newPage();
    await page.goto(setup.site.url);
    const received = await page.evaluate(async () => {
      const internals = window.__MORVO_INTERNALS__!;
      const seen: unknown[] = [];
      const id = await internals.listen("model-download-progress", (event) => seen.push(event.payload));
      const emit = (window as unknown as { __fakeBridgeEmit: (event: string, payload: unknown) => void }).__fakeBridgeEmit;
      emit("model-download-progress", { id: "a", received: 1 });
      emit("other-event", { ignored: true });
      await internals.unlisten("model-download-progress", id);
      emit("model-download-progress", { id: "a", received: 2 });
      return seen;
    });
    expect(received).toEqual([{ id: "a", received: 1 }]);
    await context.close();
  });
});
