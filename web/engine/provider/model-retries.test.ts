// Which failed requests to the chat server are asked again: only those another try can change.

import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { generateText, streamText } from "ai";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { createLocalModelProvider } from "./local-provider";

interface Failure {
  status: number;
  body: string;
}

/** A loopback chat server that answers every request with the current failure, telling the client to retry at once. */
let server: Server;
let baseUrl = "";
let failure: Failure = { status: 500, body: "" };
let requests = 0;
beforeAll(async () => {
  server = createServer((req, res) => {
    req.resume();
    req.on("end", () => {
      requests += 1;
      res.writeHead(failure.status, { "content-type": "application/json", "retry-after-ms": "0" });
      res.end(failure.body);
    });
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  baseUrl = `http://127.0.0.1:${(server.address() as AddressInfo).port}/v1`;
});
afterAll(() => new Promise<void>((resolve) => server.close(() => resolve())));

const serverError = (message: string) => JSON.stringify({ error: { code: 500, message, type: "server_error" } });
const refusal = (status: number, message: string) => JSON.stringify({ error: { code: status, message, type: "invalid_request_error" } });

async function generate(): Promise<unknown> {
  const model = createLocalModelProvider({ baseUrl }).chatModel("m");
  return generateText({ model, prompt: "hi" }).then(
    () => null,
    (error: unknown) => error,
  );
}

async function stream(base = baseUrl): Promise<unknown> {
  let failed: unknown = null;
  const result = streamText({ model: createLocalModelProvider({ baseUrl: base }).chatModel("m"), prompt: "hi", onError: ({ error }) => void (failed = error) });
  for await (const _part of result.fullStream) void _part;
  return failed;
}

describe("failed requests to the chat server", () => {
  it.each<[string, Failure, number]>([
    ["a picture the model can't take (answered with 500)", { status: 500, body: serverError("image input is not supported - hint: if this is unexpected, you may need to provide the mmproj") }, 1],
    ["400 with the server's message", { status: 400, body: refusal(400, "the request exceeds the available context size") }, 1],
    ["404", { status: 404, body: refusal(404, "model not found") }, 1],
    ["409", { status: 409, body: refusal(409, "conflict") }, 1],
    ["422", { status: 422, body: refusal(422, "bad input") }, 1],
    ["500, a failure of the server's own", { status: 500, body: serverError("internal error") }, 3],
    ["503 while the model loads", { status: 503, body: serverError("Loading model") }, 3],
    ["429", { status: 429, body: refusal(429, "too many requests") }, 3],
    ["408", { status: 408, body: refusal(408, "timed out") }, 3],
  ])("%s", async (_name, answer, tries) => {
    failure = answer;
    const message = JSON.parse(answer.body).error.message as string;
    for (const ask of [generate, stream]) {
      const before = requests;
      const error = await ask();
      expect(requests - before).toBe(tries);
      expect(error).toBeInstanceOf(Error);
      expect((error as Error).message).toContain(message);
      if (tries === 1) expect((error as Error).message).not.toMatch(/Failed after/);
    }
  });

  it("asks again when the connection is refused", async () => {
    const probe = createServer();
    await new Promise<void>((resolve) => probe.listen(0, "127.0.0.1", resolve));
    const { port } = probe.address() as AddressInfo;
    await new Promise<void>((resolve) => probe.close(() => resolve()));
    const error = await stream(`http://127.0.0.1:${port}/v1`);
    expect((error as Error).message).toMatch(/Failed after 3 attempts/);
  });
});
