import { describe, expect, it } from "vitest";
import { assignOperations } from "./slice";

describe("giving the store the slices' operations", () => {
  const slice = (...names: string[]) => ({ operations: Object.fromEntries(names.map((name) => [name, () => name])) });

  it("gives the target every operation of every slice", () => {
    const target: Record<string, unknown> = {};
    assignOperations(target, [slice("send", "stop"), slice("enqueue")]);
    expect(Object.keys(target).sort()).toEqual(["enqueue", "send", "stop"]);
    expect((target.stop as () => string)()).toBe("stop");
  });

  it.each([
    ["two slices answer the same name", {}, [slice("send"), slice("stop", "send")], "The operation send is defined twice"],
    ["a slice answers a name the store already has", { subscribe: () => {} }, [slice("subscribe")], "The operation subscribe is defined twice"],
  ])("refuses when %s", (_name, target, slices, message) => {
    expect(() => assignOperations(target, slices)).toThrow(message);
  });
});
