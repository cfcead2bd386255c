// A local turn's request may leave beside the server check instead of after it, when the last check found the
// same server running the same model. In the window the check's answers are read only after the page has drawn
// the sent message, while the server could already be answering; the reply is read only once the check agrees.

/** What the server check found: the server as the request found it, a server (re)started since, or no turn. */
export type CheckOutcome = "as-is" | "restarted" | "cancelled";

export interface EarlyRequest {
  /** The fetch the local model's requests go through: the first goes out at once and waits for the check. */
  fetch: typeof fetch;
  settle(outcome: CheckOutcome): void;
}

const abortError = (message: string) => new DOMException(message, "AbortError");

/** `base` is read at each call, so a fetch replaced later (as tests do) is the one used. */
export function earlyRequest(base: () => typeof fetch): EarlyRequest {
  let settle!: (outcome: CheckOutcome) => void;
  const checked = new Promise<CheckOutcome>((resolve) => (settle = resolve));
  let first = true;
  const gated: typeof fetch = async (input, init) => {
    if (!first) return base()(input, init);
    first = false;
    const own = new AbortController();
    const outer = init?.signal ?? null;
    const follow = () => own.abort(outer?.reason);
    if (outer?.aborted) follow();
    else outer?.addEventListener("abort", follow, { once: true });
    const sent = base()(input, { ...init, signal: own.signal });
    // Read only once the check has spoken; a failure before then is the check's to explain.
    sent.catch(() => {});
    const outcome = await checked;
    if (outcome === "as-is") return sent;
    own.abort(abortError("The server was started again after this request left."));
    if (outcome === "cancelled") throw abortError("The turn ended before its reply was read.");
    // The request body is a string, so the same request can go to the new server.
    return base()(input, init);
  };
  return { fetch: gated, settle };
}
