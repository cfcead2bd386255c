// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, render, waitFor } from "@testing-library/react";
import { toast } from "sonner";
import { AuthClientContext, OAUTH_PROVIDER_KEY } from "./account-context";
import { DeepLinkSignIn } from "./auth-deep-link";
import type { AuthClient } from "./backend-auth";

vi.mock("sonner", () => ({ toast: { error: vi.fn() } }));

/** The shell's internals with the deep-link plugin: one event handler, and the link the app started with. */
class FakeShell {
  handler: ((event: { event: string; id: number; payload: unknown }) => void) | null = null;
  current: unknown = null;
  listenFails = false;
  currentFails = false;
  unlistened: number[] = [];
  listen = vi.fn(async (event: string, handler: FakeShell["handler"]) => {
    if (this.listenFails) throw "listen refused";
    expect(event).toBe("deep-link://new-url");
    this.handler = handler;
    return 7;
  });
  unlisten = vi.fn(async (_event: string, id: number) => {
    this.unlistened.push(id);
  });
  invoke = vi.fn(async (cmd: string) => {
    expect(cmd).toBe("plugin:deep-link|get_current");
    if (this.currentFails) throw "get_current refused";
    return this.current;
  });
  deliver(payload: unknown) {
    this.handler?.({ event: "deep-link://new-url", id: 1, payload });
  }
}

let shell: FakeShell;
let signIn: ReturnType<typeof vi.fn>;

beforeEach(() => {
  shell = new FakeShell();
  (window as { __MORVO_INTERNALS__?: unknown }).__MORVO_INTERNALS__ = {
    invoke: shell.invoke,
    listen: shell.listen,
    unlisten: shell.unlisten,
    Channel: class {},
  };
  signIn = vi.fn(async () => ({ signingIn: true }));
  localStorage.setItem(OAUTH_PROVIDER_KEY, "google");
});
afterEach(() => {
  cleanup();
  localStorage.clear();
  vi.mocked(toast.error).mockClear();
  delete (window as { __MORVO_INTERNALS__?: unknown }).__MORVO_INTERNALS__;
});

function mount() {
  const auth = { signIn } as unknown as AuthClient;
  return render(
    <AuthClientContext.Provider value={auth}>
      <DeepLinkSignIn />
    </AuthClientContext.Provider>,
  );
}

const settle = () => act(async () => new Promise((resolve) => setTimeout(resolve, 0)));

describe("DeepLinkSignIn", () => {
  it("completes a link delivered twice, by the start-up record and the event, only once", async () => {
    let finish!: () => void;
    signIn.mockImplementation(() => new Promise((resolve) => (finish = () => resolve({ signingIn: true }))));
    shell.current = ["vedadav-desktop://auth?code=first"];
    mount();
    await waitFor(() => expect(signIn).toHaveBeenCalledTimes(1));
    expect(shell.listen.mock.invocationCallOrder[0]).toBeLessThan(shell.invoke.mock.invocationCallOrder[0]);
    expect(signIn).toHaveBeenCalledWith("google", { code: "first" });

    shell.deliver(["vedadav-desktop://auth?code=first"]); // while the first completion runs
    await act(async () => finish());
    expect(localStorage.getItem(OAUTH_PROVIDER_KEY)).toBeNull();
    shell.deliver(["vedadav-desktop://auth?code=first"]); // after it: no provider is waiting
    await settle();
    expect(signIn).toHaveBeenCalledTimes(1);
    expect(toast.error).not.toHaveBeenCalled();
  });

  it.each([
    ["another host", ["vedadav-desktop://settings?code=x"]],
    ["another scheme", ["https://auth/?code=x"]],
    ["no code", ["vedadav-desktop://auth"]],
    ["an empty code", ["vedadav-desktop://auth?code="]],
    ["text that is not an address", ["not a link"]],
    ["a payload that is not a list", { url: "vedadav-desktop://auth?code=x" }],
  ])("does nothing for %s", async (_, payload) => {
    mount();
    await waitFor(() => expect(shell.handler).not.toBeNull());
    shell.deliver(payload);
    await settle();
    expect(signIn).not.toHaveBeenCalled();
    expect(localStorage.getItem(OAUTH_PROVIDER_KEY)).toBe("google");
  });

  it("does nothing when no sign-in is waiting", async () => {
    localStorage.removeItem(OAUTH_PROVIDER_KEY);
    mount();
    await waitFor(() => expect(shell.handler).not.toBeNull());
    shell.deliver(["vedadav-desktop://auth?code=x"]);
    await settle();
    expect(signIn).not.toHaveBeenCalled();
  });

  it("picks the sign-in link out of a list and uses the stored provider", async () => {
    localStorage.setItem(OAUTH_PROVIDER_KEY, "apple");
    mount();
    await waitFor(() => expect(shell.handler).not.toBeNull());
    shell.deliver(["vedadav-desktop://other", "vedadav-desktop://auth?code=c2&state=s"]);
    await waitFor(() => expect(signIn).toHaveBeenCalledWith("apple", { code: "c2" }));
  });

  it("keeps the provider after a failed completion, so a later link can still complete", async () => {
    signIn.mockRejectedValueOnce(new Error("code expired"));
    mount();
    await waitFor(() => expect(shell.handler).not.toBeNull());
    shell.deliver(["vedadav-desktop://auth?code=old"]);
    await waitFor(() => expect(toast.error).toHaveBeenCalledWith("Sign-in could not be completed. Please try again."));
    expect(localStorage.getItem(OAUTH_PROVIDER_KEY)).toBe("google");

    shell.deliver(["vedadav-desktop://auth?code=fresh"]);
    await waitFor(() => expect(localStorage.getItem(OAUTH_PROVIDER_KEY)).toBeNull());
    expect(signIn).toHaveBeenLastCalledWith("google", { code: "fresh" });
  });

  it.each([
    ["listening", "listenFails"],
    ["reading the start-up link", "currentFails"],
  ] as const)("says so when %s fails", async (_, failure) => {
    shell[failure] = true;
    mount();
    await waitFor(() => expect(toast.error).toHaveBeenCalledWith("Could not listen for sign-in callbacks."));
  });

  it("stops listening when unmounted, and reports no failure after that", async () => {
    const view = mount();
    await waitFor(() => expect(shell.invoke).toHaveBeenCalled());
    view.unmount();
    await settle();
    expect(shell.unlistened).toEqual([7]);

    shell.currentFails = true;
    let release!: () => void;
    shell.listen.mockImplementationOnce(async () => {
      await new Promise<void>((resolve) => (release = resolve));
      throw "listen refused";
    });
    const second = mount();
    second.unmount();
    await act(async () => release());
    await settle();
    expect(toast.error).not.toHaveBeenCalled();
  });

  it("stays idle outside the desktop shell", async () => {
    delete (window as { __MORVO_INTERNALS__?: unknown }).__MORVO_INTERNALS__;
    mount();
    await settle();
    expect(shell.listen).not.toHaveBeenCalled();
  });
});
