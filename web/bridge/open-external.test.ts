import { afterEach, describe, expect, it, vi } from "vitest";
import type { ShellInternals } from "./host";
import { openExternal } from "./open-external";

function fakeWindow(internals?: Partial<ShellInternals>) {
  const open = vi.fn(() => null);
  vi.stubGlobal("window", { open, __MORVO_INTERNALS__: internals });
  return open;
}

afterEach(() => {
  vi.unstubAllGlobals();
});

describe("openExternal", () => {
  it("asks the host to open the link inside the desktop shell", async () => {
    const invoke = vi.fn(async () => null);
    const open = fakeWindow({ invoke });
    await expect(openExternal("https://example.org/a b")).resolves.toBeUndefined();
    expect(invoke).toHaveBeenCalledWith("open_url", { url: "https://example.org/a b" });
    expect(open).not.toHaveBeenCalled();
  });

  it("passes the host's refusal on unchanged", async () => {
    const invoke = vi.fn(() => Promise.reject("only https links can be opened"));
    fakeWindow({ invoke });
    await expect(openExternal("http://example.org")).rejects.toBe("only https links can be opened");
  });

  it("opens a new tab without a reference back to the page outside the shell", async () => {
    const open = fakeWindow(undefined);
    await expect(openExternal("mailto:someone@example.org")).resolves.toBeUndefined();
    expect(open).toHaveBeenCalledWith("mailto:someone@example.org", "_blank", "noopener");
  });
});
