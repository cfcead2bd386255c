// The steps of the latest turn as user-timing marks ("morvo-turn:start", ":request-sent", ":server-ready",
// ":first-piece", ":first-shown"), so a profile or the window bench can tell where the time to the first
// character goes: the request leaves the page from the provider, the other steps are the turn's own. Each
// turn clears the last one's, so a long session keeps five.

const TURN_STEPS = ["start", "request-sent", "server-ready", "first-piece", "first-shown"] as const;
export type TurnStep = (typeof TURN_STEPS)[number];

const canMark = () => typeof performance !== "undefined" && typeof performance.mark === "function";

export function markTurn(step: TurnStep): void {
  if (!canMark()) return;
  if (step === "start") for (const name of TURN_STEPS) performance.clearMarks(`morvo-turn:${name}`);
  performance.mark(`morvo-turn:${step}`);
}

/**
 * The first model request since the turn's start. Later ones (a tool step's, the housekeeping pass after the
 * reply, a voice reply) keep the first mark, so it stays the one the first character waited for.
 */
export function markRequestSent(): void {
  if (!canMark() || performance.getEntriesByName("morvo-turn:request-sent").length > 0) return;
  performance.mark("morvo-turn:request-sent");
}
