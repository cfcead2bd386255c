// The on-device server sends its reply one server event per token, and every event costs the page the same
// walk through the toolkit's stream stages, the agent loop and the controller, however little text it holds.
// While a local model writes on the same cores, that walk is taken from the model. So text-only events that
// arrive close together are joined into one before the toolkit reads them: the first after a pause passes at
// once (the first character is not delayed), later ones wait at most `GATHER_MS`, and anything that is not a
// plain piece of text (the role, a tool call, the end, the usage, an event we don't know) passes as it came,
// after what was gathered before it, so the order never changes.

/** The longest a piece of text waits to be joined with the ones after it. */
export const GATHER_MS = 16;

type Delta = Record<string, unknown>;
interface Chunk {
  choices: [{ delta: Delta; finish_reason?: unknown; index?: unknown }];
  [key: string]: unknown;
}

// The fields a text-only event of the OpenAI-compatible stream carries around its one choice.
const ENVELOPE = new Set(["choices", "created", "id", "model", "system_fingerprint", "object"]);
const TEXT_FIELDS = ["content", "reasoning_content"] as const;

/** The text field a plain text event carries, with the event, or null for any other event. */
function textPiece(data: string): { chunk: Chunk; field: (typeof TEXT_FIELDS)[number] } | null {
  let parsed: unknown;
  try {
    parsed = JSON.parse(data);
  } catch {
    return null;
  }
  if (parsed === null || typeof parsed !== "object" || Array.isArray(parsed)) return null;
  const chunk = parsed as Record<string, unknown>;
  if (Object.keys(chunk).some((key) => !ENVELOPE.has(key))) return null;
  const choices = chunk.choices;
  if (!Array.isArray(choices) || choices.length !== 1) return null;
  const choice = choices[0] as Record<string, unknown> | null;
  if (choice === null || typeof choice !== "object" || Object.keys(choice).some((key) => key !== "delta" && key !== "finish_reason" && key !== "index")) return null;
  if (choice.finish_reason !== null && choice.finish_reason !== undefined) return null;
  const delta = choice.delta as Delta | null;
  if (delta === null || typeof delta !== "object") return null;
  const keys = Object.keys(delta);
  if (keys.length !== 1) return null;
  const field = TEXT_FIELDS.find((name) => name === keys[0]);
  if (field === undefined || typeof delta[field] !== "string") return null;
  return { chunk: chunk as Chunk, field };
}

export interface GatherClock {
  now(): number;
  later(run: () => void, ms: number): () => void;
}

const realClock: GatherClock = {
  now: () => performance.now(),
  later: (run, ms) => {
    const timer = setTimeout(run, ms);
    return () => clearTimeout(timer);
  },
};

/**
 * A server-event body with its text-only events joined as described above. Bytes it does not understand
 * (an event split by carriage returns, a comment, a field other than `data`) pass through untouched.
 */
export function gatheredEvents(body: ReadableStream<Uint8Array>, clock: GatherClock = realClock, gatherMs = GATHER_MS): ReadableStream<Uint8Array> {
  const reader = body.getReader();
  const decoder = new TextDecoder();
  const encoder = new TextEncoder();
  let buffered = "";
  let through = false; // once a carriage return shows up, every byte passes as it came
  let gathered: { chunk: Chunk; field: (typeof TEXT_FIELDS)[number]; text: string } | null = null;
  let lastOut = -Infinity; // when text last went out
  let cancelTimer: (() => void) | null = null;
  let out!: ReadableStreamDefaultController<Uint8Array>;
  let closed = false;

  const send = (text: string) => {
    if (text.length > 0 && !closed) out.enqueue(encoder.encode(text));
  };
  const flush = () => {
    cancelTimer?.();
    cancelTimer = null;
    if (gathered === null) return;
    gathered.chunk.choices[0].delta[gathered.field] = gathered.text;
    const event = `data: ${JSON.stringify(gathered.chunk)}\n\n`;
    gathered = null;
    lastOut = clock.now();
    send(event);
  };
  const takeEvent = (event: string) => {
    const data = event.startsWith("data: ") && !event.includes("\n") ? event.slice(6) : null;
    const piece = data === null ? null : textPiece(data);
    if (piece === null) {
      flush();
      send(`${event}\n\n`);
      return;
    }
    if (gathered !== null && gathered.field === piece.field) {
      gathered.text += piece.chunk.choices[0].delta[piece.field] as string;
      return;
    }
    flush();
    gathered = { ...piece, text: piece.chunk.choices[0].delta[piece.field] as string };
    const waited = clock.now() - lastOut;
    if (waited >= gatherMs) flush();
    else cancelTimer = clock.later(flush, gatherMs - waited);
  };
  const take = (text: string) => {
    if (through) return send(text);
    if (text.includes("\r")) {
      flush();
      through = true;
      send(buffered + text);
      buffered = "";
      return;
    }
    // Only the new text (and the newline before it) can complete an event: a long event is not searched again.
    let from = Math.max(0, buffered.length - 1);
    buffered += text;
    let start = 0;
    let end: number;
    while ((end = buffered.indexOf("\n\n", from)) >= 0) {
      takeEvent(buffered.slice(start, end));
      start = from = end + 2;
    }
    if (start > 0) buffered = buffered.slice(start);
  };

  // Read on its own rather than when asked: a read that only gathers puts nothing out, and the reader's
  // wait would otherwise not ask for more.
  const pump = async () => {
    for (;;) {
      let step: ReadableStreamReadResult<Uint8Array>;
      try {
        step = await reader.read();
      } catch (error) {
        if (closed) return;
        closed = true;
        cancelTimer?.();
        out.error(error);
        return;
      }
      if (closed) return;
      if (step.done) {
        take(decoder.decode());
        flush();
        send(buffered);
        closed = true;
        out.close();
        return;
      }
      take(decoder.decode(step.value, { stream: true }));
    }
  };

  return new ReadableStream<Uint8Array>({
    start(controller) {
      out = controller;
      void pump();
    },
    cancel(reason) {
      closed = true;
      cancelTimer?.();
      return reader.cancel(reason);
    },
  });
}

/** `fetch` whose server-event answers come with their text-only events gathered. */
export function gatheringFetch(inner: typeof fetch): typeof fetch {
  return async (input, init) => {
    const response = await inner(input, init);
    if (!response.body || !(response.headers.get("content-type") ?? "").includes("text/event-stream")) return response;
    return new Response(gatheredEvents(response.body), { status: response.status, statusText: response.statusText, headers: response.headers });
  };
}
