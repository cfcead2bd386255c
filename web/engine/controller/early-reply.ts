// A local turn's reply may be read beside the server check instead of after it, when the last check found the
// same server running the same model: the check's probes still go out before every turn, but the keystroke no
// longer waits for their answers. The reply's text shows as it streams; anything else it brings (a tool's
// result, an error, its end) waits for the check. When the check finds the server otherwise than the last one
// did (started again for another model, gone, or the turn ended meanwhile), the early reply is abandoned: its
// request is aborted, and the caller clears the text it showed and, for a server started again, asks anew.

import type { AgentEvent } from "@/records/agent-types";

/** What the server check found: the server as the request found it, a server (re)started since, or no turn. */
export type CheckOutcome = "as-is" | "restarted" | "cancelled";

export interface EarlyReply {
  /** The early reply's own signal: aborted with the turn, and when the check does not find the server as-is. */
  signal: AbortSignal;
  checked: Promise<CheckOutcome>;
  settle(outcome: CheckOutcome): void;
}

export function earlyReply(turn: AbortSignal): EarlyReply {
  const own = new AbortController();
  const follow = () => own.abort(turn.reason);
  if (turn.aborted) follow();
  else turn.addEventListener("abort", follow, { once: true });
  let settle!: (outcome: CheckOutcome) => void;
  const checked = new Promise<CheckOutcome>((resolve) => (settle = resolve));
  void checked.then((outcome) => {
    if (outcome !== "as-is") own.abort(new DOMException("The server check did not find the server this reply was asked of.", "AbortError"));
  });
  return { signal: own.signal, checked, settle };
}

/**
 * Reads a turn's events into `onEvent` (a failure of the stream into `onError`). With `checked`, a text piece is
 * passed on at once and anything else once the check has found the server as-is; "abandoned" when it did not,
 * in which case nothing but text pieces has been passed on.
 */
export async function readReply(
  events: AsyncIterator<AgentEvent>,
  onEvent: (event: AgentEvent) => void,
  onError: (error: unknown) => void,
  checked?: Promise<CheckOutcome>,
): Promise<"read" | "abandoned"> {
  let pending = checked;
  const agrees = async () => {
    if (pending === undefined) return true;
    if ((await pending) !== "as-is") return false;
    pending = undefined;
    return true;
  };
  try {
    for (let step = await events.next(); !step.done; step = await events.next()) {
      if (step.value.type !== "text-delta" && !(await agrees())) return "abandoned";
      onEvent(step.value);
    }
  } catch (error) {
    if (!(await agrees())) return "abandoned";
    onError(error);
    return "read";
  }
  return (await agrees()) ? "read" : "abandoned";
}
