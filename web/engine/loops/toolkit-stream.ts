// What every local producer does with the toolkit's stream: stop quietly on an abort, and turn a failed
// request into a thrown error so the chat turn can report it instead of ending as if all went well.

export class ModelRequestError extends Error {}

function messageOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  return typeof error === "string" ? error : "the model request failed";
}

export function failure(error: unknown): Error {
  return error instanceof Error ? error : new ModelRequestError(messageOf(error));
}

/** The toolkit prints errors unless it is given a handler; the stream's "error" part carries them. */
export function quietErrors(): void {}
