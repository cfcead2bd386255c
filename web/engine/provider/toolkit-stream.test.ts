import { describe, expect, it } from "vitest";
import { failure, ModelRequestError } from "./toolkit-stream";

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
