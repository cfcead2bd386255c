import { checkList, checkShape } from "../args.mjs";

const shape = { id: "string", count: "integer", note: "string?", kind: ["put", "del"], mode: ["a", undefined], payload: "string|null", rest: "object?" };
const good = { id: "x", count: 2, kind: "put", payload: null };

describe("checkShape", () => {
  it.each([
    [good, null],
    [{ ...good, note: "n", mode: "a", rest: {} }, null],
    [{ ...good, payload: "text" }, null],
    [{ ...good, extra: 1 }, 'f: unexpected field "extra"'],
    [{ count: 2, kind: "put", payload: null }, 'f: "id" is missing'],
    [{ ...good, count: 2.5 }, 'f: "count" must be an integer'],
    [{ ...good, count: "2" }, 'f: "count" must be an integer'],
    [{ ...good, kind: "upd" }, 'f: "kind" must be one of "put", "del"'],
    [{ ...good, mode: "b" }, 'f: "mode" must be one of "a"'],
    [{ ...good, payload: undefined }, 'f: "payload" is missing'],
    [{ ...good, note: null }, 'f: "note" must be a text'],
    [{ ...good, rest: [] }, 'f: "rest" must be an object'],
    [[], "f must be an object"],
    [null, "f must be an object"],
  ])("%j", (value, expected) => {
    expect(checkShape(value, shape, "f")).toBe(expected);
  });

  it("names the element of a list that is wrong", () => {
    expect(checkList([good, good, { ...good, id: 1 }], shape, "ops")).toBe('ops[2]: "id" must be a text');
    expect(checkList([good], shape, "ops")).toBeNull();
  });
});
