import { describe, expect, it } from "vitest";
import { APICallError } from "ai";
import { CUT_OFF_TEXT, failure, ModelRequestError } from "./toolkit-stream";

describe("a failed model request as an error", () => {
  it.each([
    ["an error as it is", new Error("socket hang up"), "socket hang up"],
    ["a text", "rate limited", "rate limited"],
    ["a server's error event", { code: 500, message: "the model ran out of memory", type: "server_error" }, "the model ran out of memory"],
    ["a wrapped error event", { error: { code: 500, message: "context too long" } }, "context too long"],
    ["an object without a message", { code: 500 }, "the model request failed"],
    ["nothing at all", undefined, "the model request failed"],
  ])("%s", (_name, error, message) => {
    const thrown = failure(error);
    expect(thrown.message).toBe(message);
    if (!(error instanceof Error)) expect(thrown).toBeInstanceOf(ModelRequestError);
  });
});

describe("an answer whose body broke off", () => {
  const afterStart = (statusCode: number, cause: unknown) =>
    new APICallError({ message: "Failed to process successful response", url: "http://127.0.0.1:18384/v1/chat/completions", requestBodyValues: {}, statusCode, cause });

  it.each([
    ["the connection ended mid-stream", afterStart(200, new TypeError("terminated")), CUT_OFF_TEXT],
    // Not a broken connection: what the server sent could not be understood, which its own words tell better.
    ["a body that is not what was expected", afterStart(200, new SyntaxError("Unexpected token")), "Failed to process successful response"],
    ["a refusal", afterStart(400, new TypeError("terminated")), "Failed to process successful response"],
  ])("%s", (_name, error, message) => {
    const thrown = failure(error);
    expect(thrown.message).toBe(message);
    if (message === CUT_OFF_TEXT) expect(thrown.cause).toBe(error);
  });
});
