// @vitest-environment happy-dom
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, renderHook, screen, waitFor } from "@testing-library/react";
import { useEffect, useRef, type ReactNode } from "react";
import { toast } from "sonner";
import { AccountMenu } from "@/ui/sidebar/account-menu";
import { CloudAuthProvider, useAccount, useCloudClient, SIGNED_OUT_ACCOUNT } from "./account";
import { AccountContext, type AccountState } from "./account-context";
import { AuthGate } from "../ui/sign-in/auth-gate";
import { nodeFetch, startTestCloud, type TestCloud } from "./testing/auth-test-cloud";
import { AuthClient, memoryStorage } from "./backend-auth";
import { BackendClient } from "./backend-client";
import { missingCloudAddressMessage } from "./cloud-config";
import { CloudFallbackSection } from "@/ui/settings/preference-sections";
import type { VuriController } from "@/engine/controller/controller";

vi.mock("sonner", () => ({ toast: { error: vi.fn() } }));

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
  vi.mocked(toast.error).mockClear();
  vi.restoreAllMocks();
});

const standInAuth = () =>
  new AuthClient(new BackendClient(cloud.url, { fetch: nodeFetch, pollTimeoutMs: 2_000, retryDelayMs: () => 20 }), {
    storage: memoryStorage(),
  });

async function signIn(auth: AuthClient, email: string) {
  await auth.signIn("email-code", { email });
  const { code } = await cloud.read<{ code: string }>(`/test/email-code?email=${encodeURIComponent(email)}`);
  await auth.signIn("email-code", { email, code });
}

function App() {
  return (
    <CloudAuthProvider auth={currentAuth}>
      <AuthGate>
        <p>the app shell</p>
        <AccountMenu />
      </AuthGate>
    </CloudAuthProvider>
  );
}
let currentAuth: AuthClient | null = null;

/** An authentication client that has not finished reading its stored session. */
function loadingAuth(): AuthClient {
  return {
    state: { loaded: false, signedIn: false },
    subscribe: () => () => undefined,
    load: () => new Promise<void>(() => undefined),
    client: new BackendClient("http://never.test", { fetch: () => new Promise(() => undefined) }),
  } as unknown as AuthClient;
}

function openMenu(trigger: HTMLElement) {
  fireEvent.keyDown(trigger, { key: "Enter" });
}

describe("AuthGate", () => {
  it("tells the user sign-in is unavailable when the build has no backend", () => {
    currentAuth = null;
    render(<App />);
    expect(screen.getByRole("heading", { name: "Sign-in is unavailable" })).toBeTruthy();
    expect(
      screen.getByText(
        "This build of Morvo AI isn’t connected to the Morvo AI cloud, so you can’t sign in. Please update the app or try again later.",
      ),
    ).toBeTruthy();
    expect(screen.queryByText("the app shell")).toBeNull();
    const { result } = renderHook(() => useAccount());
    expect(result.current).toBe(SIGNED_OUT_ACCOUNT);
  });

  it("shows only a spinner in the frame while the stored session is read", () => {
    currentAuth = loadingAuth();
    const { container } = render(<App />);
    expect(screen.getByRole("status")).toBeTruthy();
    expect(screen.queryByText("the app shell")).toBeNull();
    expect(screen.queryByRole("heading")).toBeNull();
    expect(container.querySelector("[data-drag-region]")).not.toBeNull();
  });

  it("lets the user in after an e-mail sign-in, and back to the sign-in view after signing out", async () => {
    currentAuth = standInAuth();
    render(<App />);
    await screen.findByText("Your private AI,", { exact: false });
    expect(screen.queryByText("the app shell")).toBeNull();

    await act(async () => signIn(currentAuth!, "gate@example.com"));
    await screen.findByText("the app shell");
    // The menu shows who is signed in once the profile has arrived.
    const trigger = await screen.findByRole("button", { name: "gate@example.com" });
    openMenu(trigger);
    fireEvent.click(await screen.findByRole("menuitem", { name: "Sign out" }));
    await screen.findByText("Your private AI,", { exact: false });
    expect(currentAuth.state.signedIn).toBe(false);
  });
});

describe("AuthGate at page load with a stored session", () => {
  /** The page's client on a storage that holds a session; the renewal's answer waits for release(). */
  function reloadedAuth(storage: ReturnType<typeof memoryStorage>) {
    let release!: () => void;
    const released = new Promise<void>((resolve) => (release = resolve));
    let renewalSent!: () => void;
    const sent = new Promise<void>((resolve) => (renewalSent = resolve));
    const fetchHeld: typeof fetch = async (input, init) => {
      const response = await nodeFetch(input, init);
      if (typeof init?.body === "string" && init.body.includes('"refreshToken"')) {
        renewalSent();
        await released;
      }
      return response;
    };
    const auth = new AuthClient(new BackendClient(cloud.url, { fetch: fetchHeld, pollTimeoutMs: 2_000, retryDelayMs: () => 20 }), { storage });
    return { auth, release, sent };
  }

  /** Stands for the app shell: records each mount and the token its first call gets. */
  const mounts: Array<string | null> = [];
  function Shell() {
    const account = useAccount();
    const getToken = useRef(account.getToken);
    useEffect(() => {
      void getToken.current().then((token) => mounts.push(token));
    }, []);
    return <p>the app shell</p>;
  }
  const Page = ({ auth }: { auth: AuthClient }) => (
    <CloudAuthProvider auth={auth}>
      <AuthGate>
        <Shell />
      </AuthGate>
    </CloudAuthProvider>
  );

  it("shows the shell before the renewal answers, and the shell's first call waits for it and carries the renewed token", async () => {
    mounts.length = 0;
    const storage = memoryStorage();
    const first = new AuthClient(new BackendClient(cloud.url, { fetch: nodeFetch }), { storage });
    await signIn(first, "reload@example.com");
    const oldToken = first.currentToken();
    const { auth, release, sent } = reloadedAuth(storage);
    render(<Page auth={auth} />);
    await act(() => sent);
    await screen.findByText("the app shell");
    expect(mounts).toEqual([]);

    release();
    await waitFor(() => expect(mounts).toHaveLength(1));
    expect(mounts[0]).toBe(auth.currentToken());
    expect(mounts[0]).not.toBe(oldToken);
    expect(screen.getByText("the app shell")).toBeTruthy();
  });

  it("gives the shell no token for a session the backend forgot, and replaces it with the sign-in view", async () => {
    mounts.length = 0;
    const storage = memoryStorage();
    storage.setItem("vuri:auth", JSON.stringify({ address: cloud.url, token: "gone", refreshToken: "gone", expiresAt: Date.now() + 3_600_000 }));
    const { auth, release, sent } = reloadedAuth(storage);
    render(<Page auth={auth} />);
    await act(() => sent);
    await screen.findByText("the app shell");
    release();
    await screen.findByText("Your private AI,", { exact: false });
    expect(screen.queryByText("the app shell")).toBeNull();
    expect(mounts).toEqual([null]);
  });

  it("keeps the shell when a proxy's page answers the renewal: the sync line reads offline until a renewal gets through", async () => {
    const storage = memoryStorage();
    const first = new AuthClient(new BackendClient(cloud.url, { fetch: nodeFetch }), { storage });
    await signIn(first, "proxy@example.com");
    const oldToken = first.currentToken();
    let proxied = true;
    const behindProxy: typeof fetch = async (input, init) =>
      proxied && typeof init?.body === "string" && init.body.includes('"refreshToken"')
        ? new Response("<html><body>502 Bad Gateway</body></html>", { status: 502, headers: { "content-type": "text/html" } })
        : nodeFetch(input, init);
    const auth = new AuthClient(new BackendClient(cloud.url, { fetch: behindProxy, pollTimeoutMs: 2_000, retryDelayMs: () => 20 }), {
      storage,
      retryDelayMs: () => 50,
    });
    const vuri = { settings: { cloudUrl: "", cloudToken: "" }, setSettings: () => undefined, syncStatus: "synced", syncNow: async () => {} };
    render(
      <CloudAuthProvider auth={auth}>
        <AuthGate>
          <CloudFallbackSection vuri={vuri as unknown as VuriController} />
        </AuthGate>
      </CloudAuthProvider>,
    );
    try {
      await screen.findByText("Sync between your devices: offline, trying again");
      expect(auth.state).toEqual({ loaded: true, signedIn: true, offline: true });
      expect(auth.currentToken()).toBe(oldToken);

      proxied = false;
      await screen.findByText("Sync between your devices: up to date, encrypted so only your devices can read your chats");
      expect(auth.state.offline).toBe(false);
      expect(auth.currentToken()).not.toBe(oldToken);
      expect(screen.queryByText("Your private AI,", { exact: false })).toBeNull();
    } finally {
      await auth.signOut();
    }
  });
});

describe("AccountProvider", () => {
  function wrapper({ children }: { children: ReactNode }) {
    return <CloudAuthProvider auth={currentAuth}>{children}</CloudAuthProvider>;
  }

  it("gives the profile, its setters, the token and account deletion", async () => {
    currentAuth = standInAuth();
    await signIn(currentAuth, "profile@example.com");
    const { result } = renderHook(() => useAccount(), { wrapper });
    await waitFor(() => expect(result.current.profileLoaded && result.current.loaded).toBe(true));
    expect(result.current).toMatchObject({ enabled: true, loaded: true, signedIn: true, email: "profile@example.com", displayName: null });
    expect(result.current.userId).toEqual(expect.any(String));
    expect(await result.current.getToken()).toBe(currentAuth.currentToken());

    await act(async () => result.current.setDisplayName("Ada"));
    await act(async () => result.current.setAssistantName("Morvo"));
    await waitFor(() => expect(result.current).toMatchObject({ displayName: "Ada", assistantName: "Morvo" }));

    await act(async () => result.current.deleteAccount());
    expect(result.current.signedIn).toBe(false);
    expect(result.current.email).toBeNull();
    // The account is gone from the cloud, profile and all.
    const stored = await cloud.read<unknown>("/test/state");
    expect(JSON.stringify(stored)).not.toContain("profile@example.com");
  });

  it("rejects a profile change with the backend's own text", async () => {
    currentAuth = standInAuth();
    await signIn(currentAuth, "long@example.com");
    const { result } = renderHook(() => useAccount(), { wrapper });
    // Once the stored session has been renewed at load.
    await waitFor(() => expect(result.current.loaded).toBe(true));
    await expect(result.current.setDisplayName("x".repeat(300))).rejects.toThrow("That name is too long.");
  });
});

describe("CloudAuthProvider in a plain browser", () => {
  it("completes a provider sign-in from the code in the page address and clears it from the address", async () => {
    localStorage.setItem("vuri.auth.oauthProvider", "apple");
    window.history.replaceState(null, "", "/?code=browser-code&state=s1&keep=1");
    const auth = standInAuth();
    const signIn = vi.spyOn(auth, "signIn").mockResolvedValue({ signingIn: true });
    currentAuth = auth;
    render(<App />);
    await waitFor(() => expect(signIn).toHaveBeenCalledWith("apple", { code: "browser-code" }));
    expect(window.location.search).toBe("?keep=1");
    await waitFor(() => expect(localStorage.getItem("vuri.auth.oauthProvider")).toBeNull());
  });

  it("leaves a code alone when no sign-in is waiting", async () => {
    window.history.replaceState(null, "", "/?code=someone-elses");
    const auth = standInAuth();
    const signIn = vi.spyOn(auth, "signIn");
    currentAuth = auth;
    render(<App />);
    await screen.findByText("Your private AI,", { exact: false });
    expect(signIn).not.toHaveBeenCalled();
    expect(window.location.search).toBe("?code=someone-elses");
    window.history.replaceState(null, "", "/");
  });
});

describe("AccountMenu", () => {
  const account = (overrides: Partial<AccountState>): AccountState => ({ ...SIGNED_OUT_ACCOUNT, enabled: true, signedIn: true, ...overrides });
  const renderMenu = (state: AccountState) =>
    render(
      <AccountContext.Provider value={state}>
        <AccountMenu />
      </AccountContext.Provider>,
    );

  it("is absent unless signed in with a backend", () => {
    renderMenu(account({ signedIn: false }));
    renderMenu(account({ enabled: false }));
    expect(screen.queryByRole("button")).toBeNull();
  });

  it("reads Signed in while the address is unknown, and toasts a failed sign-out", async () => {
    const signOut = vi.fn(async () => {
      throw new Error("offline");
    });
    renderMenu(account({ email: null, signOut }));
    openMenu(screen.getByRole("button", { name: "Signed in" }));
    fireEvent.click(await screen.findByRole("menuitem", { name: "Sign out" }));
    await waitFor(() => expect(toast.error).toHaveBeenCalledWith("Could not sign out. Please try again."));
    expect(signOut).toHaveBeenCalledTimes(1);
  });
});

describe("useCloudClient", () => {
  const goodUrl = "https://morvo.actions.vedadav.net/chat";
  function withAccount(state: AccountState) {
    return ({ children }: { children: ReactNode }) => <AccountContext.Provider value={state}>{children}</AccountContext.Provider>;
  }
  const signedIn = (getToken: () => Promise<string | null>): AccountState => ({
    ...SIGNED_OUT_ACCOUNT,
    enabled: true,
    loaded: true,
    signedIn: true,
    getToken,
  });

  it("asks for the cloud URL before asking to sign in", async () => {
    const { result } = renderHook(() => useCloudClient({ cloudUrl: "https://example.com/chat" }), { wrapper: withAccount(SIGNED_OUT_ACCOUNT) });
    expect(result.current.ready).toBe(false);
    await expect(result.current.client()).rejects.toThrow(missingCloudAddressMessage());
    expect(missingCloudAddressMessage()).toContain("(it must be on actions.vedadav.net)");
  });

  it("fails with Sign in first. without a token", async () => {
    const { result } = renderHook(() => useCloudClient({ cloudUrl: goodUrl }), { wrapper: withAccount(SIGNED_OUT_ACCOUNT) });
    expect(result.current.ready).toBe(false);
    await expect(result.current.client()).rejects.toThrow(/^Sign in first\.$/);
    const noToken = renderHook(() => useCloudClient({ cloudUrl: goodUrl }), { wrapper: withAccount(signedIn(async () => null)) });
    await expect(noToken.result.current.client()).rejects.toThrow(/^Sign in first\.$/);
  });

  it("keeps one client per address and hands it the current token at every call", async () => {
    const tokens = ["t1", "t2", "t3"];
    const setAuth = vi.spyOn(BackendClient.prototype, "setAuth");
    let cloudUrl = goodUrl;
    const { result, rerender } = renderHook(() => useCloudClient({ cloudUrl }), {
      wrapper: withAccount(signedIn(async () => tokens.shift() ?? null)),
    });
    expect(result.current.ready).toBe(true);
    const first = await result.current.client();
    const again = await result.current.client();
    expect(again).toBe(first);
    expect(first.address).toBe("https://morvo.api.vedadav.net");
    expect(setAuth.mock.calls.map(([token]) => token)).toEqual(["t1", "t2"]);

    cloudUrl = "https://other.actions.vedadav.net/chat";
    rerender();
    const moved = await result.current.client();
    expect(moved).not.toBe(first);
    expect(moved.address).toBe("https://other.api.vedadav.net");
    expect(setAuth.mock.calls.at(-1)?.[0]).toBe("t3");
  });
});
