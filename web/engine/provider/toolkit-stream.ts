// What every local producer does with the toolkit's stream: stop quietly on an abort, and turn a failed
// request into a thrown error so the chat turn can report it instead of ending as if all went well.

export class ModelRequestError extends Error {}

// A server's error event inside a stream reaches the toolkit as the parsed error object ({message}, or
// {error: {message}}); its own sentence is what the user needs to see.
function messageOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === "string") return error;
  const record = error !== null && typeof error === "object" ? (error as { message?: unknown; error?: { message?: unknown } }) : {};
  if (typeof record.message === "string" && record.message !== "") return record.message;
  const inner = record.error?.message;
  return typeof inner === "string" && inner !== "" ? inner : "the model request failed";
}

export function failure(error: unknown): Error {
  return error instanceof Error ? error : new ModelRequestError(messageOf(error));
}

/** The toolkit prints errors unless it is given a handler; the stream's "error" part carries them. */
export function quietErrors(): void {}
