// @vitest-environment happy-dom
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { AuthClientContext, OAUTH_PROVIDER_KEY } from "@/sync/account-context";
import { AuthClient, memoryStorage } from "@/sync/backend-auth";
import { BackendClient } from "@/sync/backend-client";
import { nodeFetch, startTestCloud, type TestCloud } from "@/sync/testing/auth-test-cloud";
import { FAILED_TEXT, OFFLINE_TEXT, SignInView, codeDigits, isValidEmail, normaliseEmail, signInFailureText } from "./sign-in-view";

let cloud: TestCloud;
beforeAll(async () => {
  cloud = await startTestCloud();
});
afterAll(async () => {
  await cloud.stop();
});
afterEach(() => {
  cleanup();
  localStorage.clear();
  vi.unstubAllGlobals();
  delete (window as { __MORVO_INTERNALS__?: unknown }).__MORVO_INTERNALS__;
});

function renderView(auth: AuthClient) {
  render(
    <AuthClientContext.Provider value={auth}>
      <SignInView />
    </AuthClientContext.Provider>,
  );
}

const standInAuth = () => new AuthClient(new BackendClient(cloud.url, { fetch: nodeFetch }), { storage: memoryStorage() });
const emailField = () => screen.getByLabelText("Email") as HTMLInputElement;
const codeField = () => screen.getByLabelText("Verification code") as HTMLInputElement;
const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;

/** A backend whose every answer waits until released, or fails as told. */
function heldBackend(answer: () => Promise<Response>) {
  const fetch = vi.fn<typeof globalThis.fetch>(answer);
  return { auth: new AuthClient(new BackendClient("http://backend.test", { fetch }), { storage: memoryStorage() }), fetch };
}
const success = (value: unknown) => new Response(JSON.stringify({ status: "success", value }), { status: 200 });

describe("e-mail address and code rules", () => {
  it("sends the address trimmed and in lower case", () => {
    expect(normaliseEmail("  Someone@Example.COM \t")).toBe("someone@example.com");
  });

  it.each([
    ["someone@example.com", true],
    ["a@b.c", true],
    ["first.last@sub.example.org", true],
    ["a@b@c.d", true],
    ["someone@example", false],
    ["someone@.com", false],
    ["@example.com", false],
    ["someone@example.", false],
    ["some one@example.com", false],
    ["", false],
  ])("judges %j valid: %s", (address, valid) => {
    expect(isValidEmail(address)).toBe(valid);
  });

  it("agrees with /^\\S+@\\S+\\.\\S+$/ on every short text over its alphabet", () => {
    const pattern = /^\S+@\S+\.\S+$/;
    const alphabet = ["a", "@", ".", " "];
    const disagreements: string[] = [];
    const visit = (text: string) => {
      if (isValidEmail(text) !== pattern.test(text)) disagreements.push(JSON.stringify(text));
      if (text.length < 7) for (const c of alphabet) visit(text + c);
    };
    visit("");
    expect(disagreements).toEqual([]);
  });

  it("stays fast on a long hostile text", () => {
    const started = performance.now();
    expect(isValidEmail("@".repeat(200_000))).toBe(false);
    expect(isValidEmail(`a@${".".repeat(200_000)}`)).toBe(true);
    expect(performance.now() - started).toBeLessThan(1_000);
  });

  it.each([
    ["123456", "123456"],
    ["12-34 56", "123456"],
    ["1234567", "123456"],
    ["12a", "12"],
    ["-", ""],
    ["٣٤", ""],
  ])("keeps the code digits of %j", (typed, kept) => {
    expect(codeDigits(typed)).toBe(kept);
  });

  it.each([
    [new TypeError("Failed to fetch"), true, OFFLINE_TEXT],
    [new Error("Network request failed"), true, OFFLINE_TEXT],
    [new Error("You are offline"), true, OFFLINE_TEXT],
    ["no internet connection", true, OFFLINE_TEXT],
    [new TypeError("Load failed"), true, OFFLINE_TEXT],
    [new Error("Upload failed"), true, FAILED_TEXT],
    [new Error("That code is not valid."), true, FAILED_TEXT],
    [new Error("That code is not valid."), false, OFFLINE_TEXT],
  ])("words the failure %s (online: %s)", (error, online, text) => {
    expect(signInFailureText(error, online)).toBe(text);
  });
});

describe("SignInView", () => {
  it("signs in with an e-mail code from the cloud", async () => {
    const auth = standInAuth();
    await auth.load();
    renderView(auth);
    expect(screen.getByRole("heading", { level: 2, name: "Morvo AI" })).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Continue with email" })).toBeNull();

    fireEvent.change(emailField(), { target: { value: "  Reader@Example.COM " } });
    await waitFor(() => expect(button("Continue with email").disabled).toBe(false));
    fireEvent.click(button("Continue with email"));

    await screen.findByRole("heading", { name: "Check your email" });
    expect(screen.getByText("reader@example.com").tagName).toBe("STRONG");
    const { code } = await cloud.read<{ code: string }>("/test/email-code?email=reader%40example.com");
    expect(button("Verify code").disabled).toBe(true);
    fireEvent.change(codeField(), { target: { value: `${code.slice(0, 3)}-${code.slice(3)} ` } });
    expect(codeField().value).toBe(code);
    fireEvent.click(button("Verify code"));
    await waitFor(() => expect(auth.state.signedIn).toBe(true));
  });

  it("keeps the button off for an address without a dot after the at-sign", () => {
    renderView(standInAuth());
    fireEvent.change(emailField(), { target: { value: "someone@example" } });
    expect(button("Continue with email").disabled).toBe(true);
  });

  it("never lets the code field hold more than six digits or anything else", async () => {
    const { auth } = heldBackend(async () => success({}));
    renderView(auth);
    fireEvent.change(emailField(), { target: { value: "a@b.co" } });
    fireEvent.click(button("Continue with email"));
    await screen.findByRole("heading", { name: "Check your email" });
    fireEvent.change(codeField(), { target: { value: "12" } });
    fireEvent.change(codeField(), { target: { value: "12-" } });
    expect(codeField().value).toBe("12");
    fireEvent.change(codeField(), { target: { value: "12 3456789" } });
    expect(codeField().value).toBe("123456");
  });

  it("disables every control and shows the spinner while an action runs", async () => {
    let release!: () => void;
    const { auth } = heldBackend(() => new Promise((resolve) => (release = () => resolve(success({})))));
    renderView(auth);
    fireEvent.change(emailField(), { target: { value: "a@b.co" } });
    fireEvent.click(button("Continue with email"));
    await screen.findByLabelText("Signing in");
    for (const control of screen.getAllByRole("button")) expect((control as HTMLButtonElement).disabled).toBe(true);
    expect(emailField().disabled).toBe(true);
    await act(async () => release());
    await screen.findByRole("heading", { name: "Check your email" });
    expect(screen.queryByLabelText("Signing in")).toBeNull();
  });

  it("reads offline when the network fails, and as a plain failure when the backend refuses", async () => {
    const { auth, fetch } = heldBackend(async () => {
      throw new TypeError("Failed to fetch");
    });
    renderView(auth);
    fireEvent.change(emailField(), { target: { value: "a@b.co" } });
    fireEvent.click(button("Continue with email"));
    expect((await screen.findByRole("alert")).textContent).toBe(OFFLINE_TEXT);

    fetch.mockImplementation(async () => new Response(JSON.stringify({ status: "error", errorMessage: "Too many codes sent." })));
    fireEvent.click(button("Continue with email"));
    await waitFor(() => expect(screen.getByRole("alert").textContent).toBe(FAILED_TEXT));
  });

  it("reads offline whenever the browser reports no network", async () => {
    vi.stubGlobal("navigator", { ...navigator, onLine: false });
    const { auth } = heldBackend(async () => new Response(JSON.stringify({ status: "error", errorMessage: "Bad code." })));
    renderView(auth);
    fireEvent.change(emailField(), { target: { value: "a@b.co" } });
    fireEvent.click(button("Continue with email"));
    expect((await screen.findByRole("alert")).textContent).toBe(OFFLINE_TEXT);
  });

  it("resends to the same address, and goes back with the code and the failure cleared", async () => {
    const { auth, fetch } = heldBackend(async () => success({}));
    renderView(auth);
    fireEvent.change(emailField(), { target: { value: "Me@Example.org" } });
    fireEvent.click(button("Continue with email"));
    await screen.findByRole("heading", { name: "Check your email" });

    fetch.mockImplementation(async () => new Response(JSON.stringify({ status: "error", errorMessage: "Wrong code." })));
    fireEvent.change(codeField(), { target: { value: "000000" } });
    fireEvent.click(button("Verify code"));
    expect((await screen.findByRole("alert")).textContent).toBe(FAILED_TEXT);

    fetch.mockImplementation(async () => success({}));
    fireEvent.click(button("Resend code"));
    await waitFor(() => expect(screen.queryByRole("alert")).toBeNull());
    const sent = fetch.mock.calls.map(([, init]) => JSON.parse(String((init as RequestInit).body)).args.params);
    expect(sent.at(-1)).toEqual({ email: "me@example.org" });

    fireEvent.change(codeField(), { target: { value: "123" } });
    fetch.mockImplementation(async () => new Response(JSON.stringify({ status: "error", errorMessage: "Wrong code." })));
    fireEvent.change(codeField(), { target: { value: "123456" } });
    fireEvent.click(button("Verify code"));
    await screen.findByRole("alert");
    fireEvent.click(button("Use a different email"));
    expect(screen.queryByRole("alert")).toBeNull();
    expect(emailField().value).toBe("Me@Example.org");
    fetch.mockImplementation(async () => success({}));
    fireEvent.click(button("Continue with email"));
    await screen.findByRole("heading", { name: "Check your email" });
    expect(codeField().value).toBe("");
  });

  it("starts a provider sign-in in the system browser inside the desktop shell", async () => {
    const invoke = vi.fn(async () => null);
    (window as { __MORVO_INTERNALS__?: unknown }).__MORVO_INTERNALS__ = { invoke, listen: vi.fn(), unlisten: vi.fn(), Channel: class {} };
    const auth = standInAuth();
    renderView(auth);
    fireEvent.click(button("Continue with Google"));
    await waitFor(() => expect(invoke).toHaveBeenCalled());
    expect(localStorage.getItem(OAUTH_PROVIDER_KEY)).toBe("google");
    const [command, args] = invoke.mock.calls[0] as unknown as [string, { url: string }];
    expect(command).toBe("plugin:opener|open_url");
    expect(args.url).toMatch(new RegExp(`^${cloud.url}/oauth/authorize\\?state=`));
    // The stand-in accepted the desktop link as where the browser comes back to.
    const page = await nodeFetch(`${args.url}&email=oauth%40example.com`);
    expect(page.headers.get("location")).toMatch(/^vedadav-desktop:\/\/auth\?code=/);
  });

  it("shows the failure line when the provider gives no address to go to", async () => {
    const { auth } = heldBackend(async () => success({}));
    renderView(auth);
    fireEvent.click(button("Continue with Apple"));
    expect((await screen.findByRole("alert")).textContent).toBe(FAILED_TEXT);
    expect(localStorage.getItem(OAUTH_PROVIDER_KEY)).toBe("apple");
  });
});
