import { streamText } from "ai";
import { describe, expect, it } from "vitest";
import { GATHER_MS, gatheredEvents, type GatherClock } from "./gathered-events";
import { createLocalModelProvider } from "./local-provider";

/** A clock the test moves by hand; `later` runs when the test moves past its time. */
function handClock() {
  let now = 1_000;
  let timers: { at: number; run: () => void }[] = [];
  const clock: GatherClock = {
    now: () => now,
    later: (run, ms) => {
      const timer = { at: now + ms, run };
      timers.push(timer);
      return () => (timers = timers.filter((t) => t !== timer));
    },
  };
  const advance = (ms: number) => {
    now += ms;
    const due = timers.filter((t) => t.at <= now);
    timers = timers.filter((t) => t.at > now);
    for (const timer of due) timer.run();
  };
  return { clock, advance, pending: () => timers.length };
}

/** A body the test writes into, read through `gatheredEvents`, with what came out so far as text. */
function gathering(clock: GatherClock) {
  let source!: ReadableStreamDefaultController<Uint8Array>;
  const body = new ReadableStream<Uint8Array>({ start: (c) => void (source = c) });
  const reader = gatheredEvents(body, clock).getReader();
  const decoder = new TextDecoder();
  let out = "";
  let ended = false;
  let failure: unknown;
  const reading = (async () => {
    try {
      for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        out += decoder.decode(value, { stream: true });
      }
    } catch (error) {
      failure = error;
    }
    ended = true;
  })();
  // Lets the stream's reads and writes run before the test looks.
  const settle = async () => {
    for (let i = 0; i < 20; i++) await Promise.resolve();
  };
  return {
    write: async (text: string | Uint8Array) => {
      source.enqueue(typeof text === "string" ? new TextEncoder().encode(text) : text);
      await settle();
    },
    end: async () => {
      source.close();
      await reading;
    },
    fail: async (error: Error) => {
      source.error(error);
      await reading;
    },
    settle,
    out: () => out,
    ended: () => ended,
    failure: () => failure,
  };
}

const chunk = (delta: Record<string, unknown>, extra: Record<string, unknown> = {}, finish: string | null = null) =>
  `data: ${JSON.stringify({ choices: [{ finish_reason: finish, index: 0, delta }], created: 1, id: "chatcmpl-1", model: "m", object: "chat.completion.chunk", ...extra })}\n\n`;
const texts = (out: string, field = "content") =>
  out
    .split("\n\n")
    .filter((event) => event.startsWith("data: {"))
    .map((event) => JSON.parse(event.slice(6)).choices?.[0]?.delta?.[field])
    .filter((text) => typeof text === "string");

describe("gathering a local reply's text events", () => {
  it("passes the first piece at once, joins the ones close behind it and keeps every other event in its place", async () => {
    const { clock, advance } = handClock();
    const page = gathering(clock);
    const role = chunk({ role: "assistant", content: null });
    await page.write(role);
    await page.write(chunk({ content: "Hel" }));
    expect(texts(page.out())).toEqual(["Hel"]);
    await page.write(chunk({ content: "lo" }) + chunk({ content: ", " }));
    await page.write(chunk({ content: "wor" }));
    expect(texts(page.out())).toEqual(["Hel"]);
    advance(GATHER_MS);
    await page.settle();
    expect(texts(page.out())).toEqual(["Hel", "lo, wor"]);
    await page.write(chunk({ content: "ld" }));
    const finish = chunk({}, { timings: { predicted_n: 5 } }, "stop");
    // The end comes before the gathered piece's time: the piece goes out first.
    await page.write(finish + "data: [DONE]\n\n");
    await page.end();
    expect(texts(page.out())).toEqual(["Hel", "lo, wor", "ld"]);
    expect(page.out().startsWith(role)).toBe(true);
    expect(page.out().endsWith(finish + "data: [DONE]\n\n")).toBe(true);
  });

  it("joins thinking and answer apart, and a pause lets the next piece through at once", async () => {
    const { clock, advance } = handClock();
    const page = gathering(clock);
    await page.write(chunk({ reasoning_content: "I " }) + chunk({ reasoning_content: "think" }) + chunk({ content: "Yes" }) + chunk({ content: "." }));
    advance(GATHER_MS);
    await page.settle();
    advance(GATHER_MS);
    await page.settle();
    expect(texts(page.out(), "reasoning_content")).toEqual(["I ", "think"]);
    expect(texts(page.out())).toEqual(["Yes."]);
    advance(10 * GATHER_MS);
    await page.write(chunk({ content: " Later" }));
    expect(texts(page.out())).toEqual(["Yes.", " Later"]);
    await page.end();
  });

  it.each([
    { case: "a tool call", events: chunk({ tool_calls: [{ index: 0, id: "c1", function: { name: "f", arguments: "{}" } }] }) },
    { case: "text beside the role", events: chunk({ role: "assistant", content: "Hi" }) },
    { case: "text with usage", events: chunk({ content: "Hi" }, { usage: { completion_tokens: 1 } }) },
    { case: "two choices", events: `data: ${JSON.stringify({ choices: [{ index: 0, delta: { content: "a" } }, { index: 1, delta: { content: "b" } }] })}\n\n` },
    { case: "a comment and another field", events: ": keep-alive\n\nevent: ping\ndata: {}\n\n" },
    { case: "not JSON", events: "data: {not json\n\n" },
    { case: "events ended by carriage returns", events: `data: ${JSON.stringify({ choices: [{ delta: { content: "a" } }] })}\r\n\r\ndata: [DONE]\r\n\r\n` },
  ])("passes $case as it came", async ({ events }) => {
    const { clock } = handClock();
    const page = gathering(clock);
    await page.write(chunk({ content: "x" }));
    await page.write(events);
    await page.end();
    expect(page.out()).toBe(chunk({ content: "x" }) + events);
  });

  it("keeps every character when events and characters are split between reads", async () => {
    const { clock } = handClock();
    const page = gathering(clock);
    const pieces = ["Grüße ", "aus ", "Köln ", "🌍", " – ", "ok"];
    const bytes = new TextEncoder().encode(pieces.map((text) => chunk({ content: text })).join("") + "data: [DONE]\n\n");
    for (let at = 0; at < bytes.length; at += 7) {
      await page.write(bytes.slice(at, at + 7));
    }
    await page.end();
    expect(texts(page.out()).join("")).toBe(pieces.join(""));
    expect(texts(page.out()).length).toBeLessThan(pieces.length);
    expect(page.out().endsWith("data: [DONE]\n\n")).toBe(true);
  });

  it("fails with the body and sends nothing after, though a piece was waiting", async () => {
    const { clock, advance, pending } = handClock();
    const page = gathering(clock);
    await page.write(chunk({ content: "a" }) + chunk({ content: "b" }));
    await page.fail(new DOMException("aborted", "AbortError"));
    expect((page.failure() as Error).name).toBe("AbortError");
    expect(pending()).toBe(0);
    advance(GATHER_MS);
    expect(texts(page.out())).toEqual(["a"]);
  });
});

describe("a local reply read by the toolkit through the gathering", () => {
  it("gives the whole text in fewer pieces than the server sent", async () => {
    const words = Array.from({ length: 200 }, (_, i) => `w${i} `);
    const body = [chunk({ role: "assistant", content: null }), ...words.map((w) => chunk({ content: w })), chunk({}, {}, "stop"), "data: [DONE]\n\n"].join("");
    const fetch = (async () =>
      new Response(
        new ReadableStream<Uint8Array>({
          start(controller) {
            // All at once, as a page busy elsewhere finds them waiting.
            controller.enqueue(new TextEncoder().encode(body));
            controller.close();
          },
        }),
        { headers: { "content-type": "text/event-stream" } },
      )) as typeof globalThis.fetch;
    const model = createLocalModelProvider({ baseUrl: "http://127.0.0.1:1/v1", fetch }).chatModel("m");
    const result = streamText({ model, prompt: "hi" });
    const deltas: string[] = [];
    for await (const part of result.fullStream) if (part.type === "text-delta") deltas.push(part.text);
    expect(deltas.join("")).toBe(words.join(""));
    expect(deltas.length).toBeLessThanOrEqual(2);
    expect(await result.finishReason).toBe("stop");
  });
});
