import { describe, expect, it } from "vitest";
import { BackendClient, readJsonLines } from "./backend-client";

function streamOf(parts: Uint8Array[]): ReadableStream<Uint8Array> {
  return new ReadableStream({
    start(controller) {
      for (const part of parts) controller.enqueue(part);
      controller.close();
    },
  });
}

async function read(parts: Uint8Array[]) {
  const events: unknown[] = [];
  for await (const event of readJsonLines(streamOf(parts))) events.push(event);
  return events;
}

describe("readJsonLines", () => {
  const text = '{"type":"text-delta","delta":"Héllo ✓"}\n\nnot json\r\n  {"type":"custom","n":[1,2]}  \n{"type":"done"}';
  const bytes = new TextEncoder().encode(text);
  const expected = [{ type: "text-delta", delta: "Héllo ✓" }, { type: "custom", n: [1, 2] }, { type: "done" }];

  it("reads the same events wherever the body is cut in two", async () => {
    for (let cut = 0; cut <= bytes.length; cut += 1) {
      expect(await read([bytes.subarray(0, cut), bytes.subarray(cut)])).toEqual(expected);
    }
  });

  it("reads the same events from a body that arrives one byte at a time", async () => {
    expect(await read([...bytes].map((b) => Uint8Array.of(b)))).toEqual(expected);
  });

  it("lets go of the rest of the body when the reader stops early", async () => {
    let cancelled = false;
    const stream = new ReadableStream<Uint8Array>({
      start(controller) {
        controller.enqueue(new TextEncoder().encode('{"type":"done"}\n{"type":"late"}\n'));
      },
      cancel() {
        cancelled = true;
      },
    });
    for await (const event of readJsonLines(stream)) {
      expect(event).toEqual({ type: "done" });
      break;
    }
    expect(cancelled).toBe(true);
  });
});

describe("a subscription between failed polls", () => {
  it("asks again at once with a new token instead of sitting out its pause", { timeout: 20_000 }, async () => {
    const tokens: (string | null)[] = [];
    const client = new BackendClient("http://127.0.0.1:1", {
      retryDelayMs: () => 600_000,
      fetch: async (_url, init) => {
        const auth = new Headers(init?.headers).get("authorization");
        tokens.push(auth);
        if (!auth) throw new TypeError("fetch failed");
        const body = JSON.parse(String(init?.body)) as { known: string | null };
        // A long poll: an unchanged answer is held until the subscription lets go of it.
        if (body.known === "1") {
          return new Promise<Response>((_resolve, reject) => init?.signal?.addEventListener("abort", () => reject(new Error("aborted"))));
        }
        return new Response(JSON.stringify({ status: "success", value: "me", version: "1" }), { status: 200 });
      },
    });
    const values: unknown[] = [];
    const errors: string[] = [];
    const stop = client.onUpdate("users:me", {}, (value) => values.push(value), (error) => errors.push(error.message));
    try {
      await expect.poll(() => errors).toEqual(["fetch failed"]);
      client.setAuth("fresh");
      await expect.poll(() => values, { timeout: 5_000 }).toEqual(["me"]);
      expect(tokens.slice(0, 2)).toEqual([null, "Bearer fresh"]);
    } finally {
      stop();
    }
  });
});
