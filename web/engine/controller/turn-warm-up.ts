// The first reply after launch runs the toolkit's and the provider's code for the first time: building the
// prompt, checking it, offering the tools and making the request took the page 40-55 ms longer than on the
// next send in the desktop web view, all before the request left. A made-up turn through the same code, its
// request answered in the page by a canned stream, pays for that once while the page is idle. Nothing of it
// reaches the store, the server or the screen. The answer and each of its pieces come in a task of their own,
// as a server's would, so the page's input can come between the parts of the work.

import { runChatTurn, type TurnRequest } from "@/engine/loops/chat-turn";
import { resolveLocalChatModel } from "@/records/controller-types";
import type { ControllerState } from "./store-types";

const CANNED_REPLY = ["Warm", " up."];

const nextTask = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/** A chat-completions stream as a local server sends it: two text pieces, the end, and its usage. */
async function cannedStream(): Promise<Response> {
  const chunk = (delta: object, finish: string | null, extra: object = {}) =>
    `data: ${JSON.stringify({ id: "warm-up", object: "chat.completion.chunk", created: 0, model: "warm-up", choices: [{ index: 0, delta, finish_reason: finish }], ...extra })}\n\n`;
  const events = [
    chunk({ role: "assistant", content: CANNED_REPLY[0] }, null),
    chunk({ content: CANNED_REPLY[1] }, null),
    chunk({}, "stop", { usage: { prompt_tokens: 1, completion_tokens: 2, total_tokens: 3 } }),
    "data: [DONE]\n\n",
  ];
  const encoder = new TextEncoder();
  const body = new ReadableStream<Uint8Array>({
    async pull(controller) {
      await nextTask();
      const event = events.shift();
      if (event === undefined) controller.close();
      else controller.enqueue(encoder.encode(event));
    },
  });
  await nextTask();
  return new Response(body, { headers: { "content-type": "text/event-stream" } });
}

/** Runs a made-up local turn for the state's model through the whole reply path; answers the text it read. */
export async function warmTurnPath(state: ControllerState): Promise<string> {
  const model = resolveLocalChatModel(state.device.memoryGB, state.settings.modelName);
  const request: TurnRequest = {
    settings: { ...state.settings, memoryEnabled: false },
    device: state.device,
    history: [],
    userText: "Hello",
    memory: [],
    useCloud: false,
    threadId: "warm-up",
    getToken: async () => null,
    connectedApps: [],
    widgets: true,
    localWidgets: false,
    modelId: model,
    modelFetch: () => cannedStream(),
  };
  let text = "";
  for await (const event of runChatTurn(request)) if (event.type === "text-delta") text += event.delta;
  return text;
}
