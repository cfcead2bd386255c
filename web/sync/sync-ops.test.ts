import { describe, expect, it } from "vitest";
import { MAX_OP_REV, MAX_OP_TIME, fromWire, pushBatches, toWire, wireBytes, type WireOp } from "./sync-ops";

const raw = { id: "d:threads:t:1", deviceId: "d", table: "threads", rowId: "t", kind: "put", rev: 1, payloads: null, auth: "{}", ts: 1_700_000_000_000 };

describe("a pulled op's numbers", () => {
  it.each([
    ["rev 0", { rev: 0 }, true],
    ["rev at the bound", { rev: MAX_OP_REV }, true],
    ["rev one above the bound", { rev: MAX_OP_REV + 1 }, false],
    ["rev 2^53 - 1", { rev: Number.MAX_SAFE_INTEGER }, false],
    ["rev 2^53", { rev: 2 ** 53 }, false],
    ["a negative rev", { rev: -1 }, false],
    ["a fractional rev", { rev: 1.5 }, false],
    ["a rev as text", { rev: "1" }, false],
    ["time 0", { ts: 0 }, true],
    ["the latest date", { ts: MAX_OP_TIME }, true],
    ["a time past the latest date", { ts: MAX_OP_TIME + 1 }, false],
    ["a negative time", { ts: -1 }, false],
    ["an infinite time", { ts: Infinity }, false],
    ["NaN time", { ts: Number.NaN }, false],
  ])("%s", (_why, change, kept) => {
    expect(fromWire({ ...raw, ...change }) !== null).toBe(kept);
  });
});

describe("op sizes", () => {
  it("counts UTF-8 bytes of the op's JSON, and batches by the same count", () => {
    const op: WireOp = toWire({ ...raw, kind: "put", payloads: null, auth: {}, rowId: "é" });
    expect(wireBytes(op)).toBe(JSON.stringify(op).length + 1);
    expect(pushBatches([op, op, op], 100, 2 * (wireBytes(op) + 1))).toEqual([[op, op], [op]]);
  });
});
