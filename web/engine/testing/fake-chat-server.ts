// A fetch function that answers OpenAI-compatible chat requests from a queue, for tests of how the local
// loops read the toolkit's stream. Every request's URL, headers and JSON body are kept.

export interface FakeToolCall {
  id: string;
  name: string;
  arguments: string;
}

export type FakeAnswer = { text?: string[]; toolCalls?: FakeToolCall[] } | { status: number; body: string };

export interface FakeChatServer {
  fetch: typeof fetch;
  requests: { url: string; headers: Headers; body: any }[];
}

function chunk(delta: object, finish: string | null = null): string {
  return `data: ${JSON.stringify({ id: "c1", object: "chat.completion.chunk", created: 1, model: "m", choices: [{ index: 0, delta, finish_reason: finish }] })}\n\n`;
}

export function fakeChatServer(answers: FakeAnswer[]): FakeChatServer {
  const queue = [...answers];
  const requests: FakeChatServer["requests"] = [];
  const fakeFetch = (async (input: RequestInfo | URL, init?: RequestInit) => {
    const url = typeof input === "string" ? input : input instanceof URL ? input.href : input.url;
    requests.push({ url, headers: new Headers(init?.headers), body: JSON.parse(String(init?.body ?? "null")) });
    const answer = queue.shift() ?? { text: ["(no scripted answer)"] };
    if ("status" in answer) return new Response(answer.body, { status: answer.status });
    let sse = chunk({ role: "assistant", content: "" });
    for (const piece of answer.text ?? []) sse += chunk({ content: piece });
    (answer.toolCalls ?? []).forEach((call, index) => {
      sse += chunk({ tool_calls: [{ index, id: call.id, type: "function", function: { name: call.name, arguments: call.arguments } }] });
    });
    sse += chunk({}, answer.toolCalls?.length ? "tool_calls" : "stop");
    sse += "data: [DONE]\n\n";
    return new Response(sse, { status: 200, headers: { "content-type": "text/event-stream" } });
  }) as typeof fetch;
  return { fetch: fakeFetch, requests };
}
