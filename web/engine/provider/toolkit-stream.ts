// What every local producer does with the toolkit's stream: stop quietly on an abort, and turn a failed
// request into a thrown error so the chat turn can report it instead of ending as if all went well.
import { APICallError } from "ai";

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

/** What the user reads when the local server went away after it had started to answer. */
export const CUT_OFF_TEXT =
  "The on-device model stopped in the middle of its reply: its server closed the connection. Send your message again to start it again.";

/**
 * The toolkit reports an answer whose body broke off (the server was killed or crashed) only as "Failed to
 * process successful response", with the network's own error as the cause: neither says what happened.
 * A body it could read but not understand has a parse or validation error as its cause instead.
 */
function cutOff(error: unknown): boolean {
  if (!APICallError.isInstance(error)) return false;
  const status = error.statusCode ?? 0;
  return status >= 200 && status < 300 && error.cause instanceof TypeError;
}

export function failure(error: unknown): Error {
  if (cutOff(error)) return new ModelRequestError(CUT_OFF_TEXT, { cause: error });
  return error instanceof Error ? error : new ModelRequestError(messageOf(error));
}

/** The toolkit prints errors unless it is given a handler; the stream's "error" part carries them. */
export function quietErrors(): void {}
