import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { AUTH_STORAGE_KEY, AUTH_VERIFIER_KEY, AuthClient, memoryStorage } from "./backend-auth";
import { BackendClient, BackendError } from "./backend-client";
import { type CloudStandIn, startCloudStandIn } from "./testing/cloud-standin";

let cloud: CloudStandIn;
beforeAll(async () => {
  cloud = await startCloudStandIn();
});
afterAll(async () => {
  await cloud?.stop();
});

function newClient() {
  return new BackendClient(cloud.url, { pollTimeoutMs: 5_000, retryDelayMs: () => 50 });
}

/** Collects a subscription's answers so a test can wait for the one it expects. */
function collect<T>() {
  const values: T[] = [];
  const errors: Error[] = [];
  const waiters: Array<() => void> = [];
  const wake = () => waiters.splice(0).forEach((w) => w());
  return {
    values,
    errors,
    onValue: (value: T) => {
      values.push(value);
      wake();
    },
    onError: (error: Error) => {
      errors.push(error);
      wake();
    },
    async until(check: () => boolean, what: string) {
      const deadline = Date.now() + 5_000;
      while (!check()) {
        if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}; values ${JSON.stringify(values)}, errors ${errors.map((e) => e.message)}`);
        await new Promise<void>((resolve) => {
          waiters.push(resolve);
          setTimeout(resolve, 100);
        });
      }
    },
  };
}

interface Me {
  userId: string;
  email: string;
  displayName: string | null;
  assistantName: string | null;
}

describe("e-mail code sign-in", () => {
  it("sends a code, refuses a wrong one and signs in with the right one, keeping the tokens in storage", async () => {
    const storage = memoryStorage();
    const client = newClient();
    const auth = new AuthClient(client, { storage });
    await auth.load();
    expect(auth.state).toEqual({ loaded: true, signedIn: false, offline: false });

    expect(await auth.signIn("email-code", { email: "  Ada@Example.COM " })).toEqual({ signingIn: false });
    const { code } = await cloud.read<{ code: string }>("/test/email-code?email=ada@example.com");
    expect(code).toMatch(/^\d{6}$/);

    const wrong = code === "000000" ? "111111" : "000000";
    await expect(auth.signIn("email-code", { email: "ada@example.com", code: wrong })).rejects.toThrow("That code isn't right.");
    expect(auth.state.signedIn).toBe(false);

    expect(await auth.signIn("email-code", { email: "ada@example.com", code })).toEqual({ signingIn: true });
    expect(auth.state).toEqual({ loaded: true, signedIn: true, offline: false });
    const me = await client.query<Me>("users:me");
    expect(me.email).toBe("ada@example.com");

    // A page loaded later finds the session in storage.
    const again = new AuthClient(newClient(), { storage });
    await again.load();
    expect(again.state.signedIn).toBe(true);
    expect((await again.client.query<Me>("users:me")).userId).toBe(me.userId);

    // The code was used up.
    await expect(new AuthClient(newClient(), { storage: memoryStorage() }).signIn("email-code", { email: "ada@example.com", code })).rejects.toThrow(
      "No code was sent to this address.",
    );
  });

  it("forgets a code after five wrong tries and after ten minutes", async () => {
    const auth = new AuthClient(newClient(), { storage: memoryStorage() });
    await auth.signIn("email-code", { email: "tries@example.com" });
    const { code } = await cloud.read<{ code: string }>("/test/email-code?email=tries@example.com");
    const wrong = code === "000000" ? "111111" : "000000";
    for (let i = 0; i < 5; i += 1) await expect(auth.signIn("email-code", { email: "tries@example.com", code: wrong })).rejects.toThrow("isn't right");
    await expect(auth.signIn("email-code", { email: "tries@example.com", code })).rejects.toThrow("No code was sent");

    await auth.signIn("email-code", { email: "tries@example.com" });
    const fresh = await cloud.read<{ code: string }>("/test/email-code?email=tries@example.com");
    await cloud.control("/test/clock", { advanceMs: 10 * 60 * 1000 });
    await expect(auth.signIn("email-code", { email: "tries@example.com", code: fresh.code })).rejects.toThrow("This code has expired.");
  });

  it("refuses an address without a dot after the at-sign", async () => {
    const auth = new AuthClient(newClient(), { storage: memoryStorage() });
    await expect(auth.signIn("email-code", { email: "someone@localhost" })).rejects.toThrow("That isn't a valid e-mail address.");
  });
});

describe("OAuth redirect sign-in", () => {
  async function authorize(redirect: string, email: string): Promise<string> {
    const response = await fetch(`${redirect}&email=${encodeURIComponent(email)}`, { redirect: "manual" });
    expect(response.status).toBe(302);
    return response.headers.get("location") ?? "";
  }

  it("returns a one-time code through the deep link and completes with the stored verifier", async () => {
    const storage = memoryStorage();
    const auth = new AuthClient(newClient(), { storage });
    await auth.load();
    const started = await auth.signIn("google", { redirectTo: "vedadav-desktop://auth" });
    expect(started.signingIn).toBe(false);
    expect(started.redirect).toMatch(/^http:\/\/127\.0\.0\.1:\d+\/oauth\/authorize\?state=/);
    expect(storage.getItem(AUTH_VERIFIER_KEY)).toBeTruthy();

    // Without an address the provider's page asks for one.
    const form = await fetch(started.redirect!);
    expect(await form.text()).toContain('name="email"');

    const link = new URL(await authorize(started.redirect!, "Grace@Example.com"));
    expect(`${link.protocol}//${link.host}`).toBe("vedadav-desktop://auth");
    const code = link.searchParams.get("code")!;
    expect(code).toBeTruthy();

    expect(await auth.signIn("google", { code })).toEqual({ signingIn: true });
    expect(storage.getItem(AUTH_VERIFIER_KEY)).toBeNull();
    expect(JSON.parse(storage.getItem(AUTH_STORAGE_KEY)!).token).toBeTruthy();
    expect((await auth.client.query<Me>("users:me")).email).toBe("grace@example.com");

    // The same link delivered again can't sign anyone in.
    const second = new AuthClient(newClient(), { storage: memoryStorage() });
    await second.signIn("google", { redirectTo: "vedadav-desktop://auth" });
    await expect(second.signIn("google", { code })).rejects.toThrow("This sign-in link is not valid.");
  });

  it("refuses a code completed with another sign-in's verifier, or for another provider", async () => {
    const mine = new AuthClient(newClient(), { storage: memoryStorage() });
    const started = await mine.signIn("apple", { redirectTo: "vedadav-desktop://auth" });
    const code = new URL(await authorize(started.redirect!, "eve@example.com")).searchParams.get("code")!;
    const other = new AuthClient(newClient(), { storage: memoryStorage() });
    await other.signIn("apple", { redirectTo: "vedadav-desktop://auth" });
    await expect(other.signIn("apple", { code })).rejects.toThrow("started elsewhere");

    const again = await mine.signIn("apple", { redirectTo: "vedadav-desktop://auth" });
    const appleCode = new URL(await authorize(again.redirect!, "eve@example.com")).searchParams.get("code")!;
    await expect(mine.signIn("google", { code: appleCode })).rejects.toThrow("not valid");
  });

  it("completes only a sign-in that this device started", async () => {
    const auth = new AuthClient(newClient(), { storage: memoryStorage() });
    await expect(auth.signIn("google", { code: "whatever" })).rejects.toThrow("No sign-in is waiting");
  });

  it("only redirects back to the application or to a page on this machine", async () => {
    const auth = new AuthClient(newClient(), { storage: memoryStorage() });
    await expect(auth.signIn("google", { redirectTo: "https://elsewhere.example/steal" })).rejects.toThrow("redirectTo must be");
    const local = await auth.signIn("google", { redirectTo: "http://localhost:1420/" });
    expect(new URL(await authorize(local.redirect!, "dev@example.com")).origin).toBe("http://localhost:1420");
  });
});

describe("profile, session and account", () => {
  it("pushes a new users:me answer to a subscriber after each change", async () => {
    const { client } = await cloud.signIn("names@example.com");
    const seen = collect<Me>();
    const stop = client.onUpdate<Me>("users:me", {}, seen.onValue, seen.onError);
    try {
      await seen.until(() => seen.values.length === 1, "the first answer");
      expect(seen.values[0]).toMatchObject({ email: "names@example.com", displayName: null, assistantName: null });

      await client.mutation("users:setName", { name: "  Ada  " });
      await seen.until(() => seen.values.at(-1)?.displayName === "Ada", "the new name");
      await client.mutation("users:setAssistantName", { name: "Juno" });
      await seen.until(() => seen.values.at(-1)?.assistantName === "Juno", "the assistant name");
      expect(seen.values.map((v) => [v.displayName, v.assistantName])).toEqual([
        [null, null],
        ["Ada", null],
        ["Ada", "Juno"],
      ]);
    } finally {
      stop();
    }
  });

  it("starts answering a subscription made before sign-in once the user signs in", async () => {
    const client = newClient();
    const auth = new AuthClient(client, { storage: memoryStorage() });
    await auth.load();
    const seen = collect<Me>();
    const stop = client.onUpdate<Me>("users:me", {}, seen.onValue, seen.onError);
    try {
      await seen.until(() => seen.errors.length > 0, "the signed-out answer");
      expect(seen.errors[0]!.message).toBe("Not signed in.");
      await auth.signIn("email-code", { email: "late@example.com" });
      const { code } = await cloud.read<{ code: string }>("/test/email-code?email=late@example.com");
      await auth.signIn("email-code", { email: "late@example.com", code });
      await seen.until(() => seen.values.length > 0, "the profile after sign-in");
      expect(seen.values[0]!.email).toBe("late@example.com");
    } finally {
      stop();
    }
  });

  it("refreshes an access token that is about to run out", async () => {
    let skew = 0;
    const client = newClient();
    const storage = memoryStorage();
    const auth = new AuthClient(client, { storage, now: () => Date.now() + skew });
    await auth.signIn("email-code", { email: "refresh@example.com" });
    const { code } = await cloud.read<{ code: string }>("/test/email-code?email=refresh@example.com");
    await auth.signIn("email-code", { email: "refresh@example.com", code });
    const first = auth.currentToken();

    const hour = 60 * 60 * 1000;
    await cloud.control("/test/clock", { advanceMs: hour });
    skew += hour;
    const me = await client.query<Me>("users:me");
    expect(me.email).toBe("refresh@example.com");
    expect(auth.currentToken()).not.toBe(first);

    // The old access token no longer works.
    await expect(client.withToken(first).query("users:me")).rejects.toThrow("Not signed in.");
  });

  it("signs out on the backend too, and a later page starts signed out", async () => {
    const storage = memoryStorage();
    const client = newClient();
    const auth = new AuthClient(client, { storage });
    await auth.signIn("email-code", { email: "bye@example.com" });
    const { code } = await cloud.read<{ code: string }>("/test/email-code?email=bye@example.com");
    await auth.signIn("email-code", { email: "bye@example.com", code });
    const token = auth.currentToken();
    await auth.signOut();
    expect(auth.state.signedIn).toBe(false);
    expect(storage.getItem(AUTH_STORAGE_KEY)).toBeNull();
    await expect(client.withToken(token).query("users:me")).rejects.toThrow("Not signed in.");
    const later = new AuthClient(newClient(), { storage });
    await later.load();
    expect(later.state).toEqual({ loaded: true, signedIn: false, offline: false });
  });

  it("deletes the account with everything it owns and ends its sessions", async () => {
    const { client } = await cloud.signIn("gone@example.com");
    await client.mutation("devices:register", { deviceId: "AAAAAAAAAAA=", publicKey: "k", platform: "mac" });
    await client.action("account:deleteAccount", {});
    await expect(client.query("users:me")).rejects.toThrow("Not signed in.");
    const state = await cloud.read<{ accounts: unknown[] }>("/test/state?email=gone@example.com");
    expect(state.accounts).toEqual([]);
    // Signing in again makes a new, empty account.
    const { client: fresh } = await cloud.signIn("gone@example.com");
    expect(await fresh.query("devices:list")).toEqual([]);
  });
});

describe("bad calls get the backend's error text, unchanged", () => {
  it.each([
    ["an unknown function", "query", "sync:nothing", {}, 'unknown function "sync:nothing"'],
    ["the wrong kind", "mutation", "users:me", {}, "users:me is a query, not a mutation"],
    ["a missing argument", "query", "sync:pull", { since: 0, limit: 200 }, 'sync:pull: "excludeDeviceId" is missing'],
    ["a wrong type", "query", "sync:pull", { since: "0", excludeDeviceId: "", limit: 200 }, 'sync:pull: "since" must be an integer'],
    ["an unexpected field", "mutation", "users:setName", { name: "x", extra: 1 }, 'users:setName: unexpected field "extra"'],
    ["a bad op", "mutation", "sync:push", { deviceId: "d", ops: [{ id: "x" }] }, 'sync:push: ops[0]: "table" is missing'],
    ["a limit above a page", "query", "sync:pull", { since: 0, excludeDeviceId: "", limit: 201 }, "sync:pull: limit must be between 1 and 200"],
  ] as const)("%s", async (_what, kind, name, args, message) => {
    const { client } = await cloud.signIn("errors@example.com");
    const call = kind === "query" ? client.query(name, args) : client.mutation(name, args);
    const error = await call.then(
      () => null,
      (e: unknown) => e,
    );
    expect(error).toBeInstanceOf(BackendError);
    expect((error as Error).message).toBe(message);
  });

  it("refuses every account function without a token", async () => {
    const client = newClient();
    for (const name of ["users:me", "devices:list", "sync:head", "tasks:list", "shares:listMine"]) {
      await expect(client.query(name, {})).rejects.toThrow("Not signed in.");
    }
  });

  it("passes a failure that a test injects through unchanged", async () => {
    const { client } = await cloud.signIn("faults@example.com");
    await cloud.control("/test/fail-next", { path: "devices:joinPairing", message: "pairing code not found (injected)" });
    await expect(client.mutation("devices:joinPairing", { code: "ABCDEFGH", deviceId: "d", publicKey: "k", name: "Mac" })).rejects.toThrow(
      "pairing code not found (injected)",
    );
  });

  it("reports a network failure with a message the sign-in view reads as offline", async () => {
    const client = new BackendClient("http://127.0.0.1:9");
    await expect(client.query("users:me")).rejects.toThrow(/fetch/i);
  });
});

describe("when the backend can't be reached", () => {
  function switchableClient() {
    const net = { offline: false };
    const client = new BackendClient(cloud.url, {
      pollTimeoutMs: 5_000,
      retryDelayMs: () => 20,
      fetch: (input, init) => (net.offline ? Promise.reject(new TypeError("fetch failed")) : fetch(input, init)),
    });
    return { client, net };
  }

  it("keeps the session through a failed refresh and refreshes once back online", async () => {
    let skew = 0;
    const { client, net } = switchableClient();
    const storage = memoryStorage();
    const auth = new AuthClient(client, { storage, now: () => Date.now() + skew });
    await auth.signIn("email-code", { email: "offline@example.com" });
    const { code } = await cloud.read<{ code: string }>("/test/email-code?email=offline@example.com");
    await auth.signIn("email-code", { email: "offline@example.com", code });
    const first = auth.currentToken();

    skew += 60 * 60 * 1000;
    net.offline = true;
    expect(await auth.getToken()).toBe(first);
    expect(auth.state.signedIn).toBe(true);
    await expect(client.query("users:me")).rejects.toThrow("fetch failed");

    net.offline = false;
    const token = await auth.getToken();
    expect(token).not.toBe(first);
    expect(JSON.parse(storage.getItem(AUTH_STORAGE_KEY)!).token).toBe(token);
  });

  it("signs out when the backend says the session has ended", async () => {
    let skew = 0;
    const client = newClient();
    const auth = new AuthClient(client, { storage: memoryStorage(), now: () => Date.now() + skew });
    await auth.signIn("email-code", { email: "ended@example.com" });
    const { code } = await cloud.read<{ code: string }>("/test/email-code?email=ended@example.com");
    await auth.signIn("email-code", { email: "ended@example.com", code });
    await client.withToken(auth.currentToken()).action("account:deleteAccount", {});
    const states: boolean[] = [];
    auth.subscribe((s) => states.push(s.signedIn));
    skew += 60 * 60 * 1000;
    expect(await auth.getToken()).toBeNull();
    expect(auth.state.signedIn).toBe(false);
    expect(states).toEqual([false]);
  });

  it("checks a stored session at load: one the backend forgot reads as signed out, offline it is kept", async () => {
    const storage = memoryStorage();
    const first = new AuthClient(newClient(), { storage });
    await first.signIn("email-code", { email: "stored@example.com" });
    const { code } = await cloud.read<{ code: string }>("/test/email-code?email=stored@example.com");
    await first.signIn("email-code", { email: "stored@example.com", code });

    const { client: offlineClient, net } = switchableClient();
    net.offline = true;
    const offline = new AuthClient(offlineClient, { storage, retryDelayMs: () => 3_600_000 });
    await offline.load();
    expect(offline.state).toEqual({ loaded: true, signedIn: true, offline: true });

    const online = new AuthClient(newClient(), { storage });
    await online.load();
    expect(online.state).toEqual({ loaded: true, signedIn: true, offline: false });
    expect((await online.client.query<Me>("users:me")).email).toBe("stored@example.com");

    // A backend that lost its sessions (the stand-in restarted) no longer knows this one.
    const forgotten = memoryStorage();
    forgotten.setItem(AUTH_STORAGE_KEY, JSON.stringify({ address: cloud.url, token: "old", refreshToken: "old", expiresAt: Date.now() + 3_600_000 }));
    const stale = new AuthClient(newClient(), { storage: forgotten });
    await stale.load();
    expect(stale.state).toEqual({ loaded: true, signedIn: false, offline: false });
    expect(forgotten.getItem(AUTH_STORAGE_KEY)).toBeNull();
  });

  it("reports failed polls to a subscriber and delivers the answer once the backend is back", async () => {
    const { client, net } = switchableClient();
    const { auth } = await cloud.signIn("flaky@example.com");
    client.setAuth(auth.currentToken());
    net.offline = true;
    const seen = collect<Me>();
    const stop = client.onUpdate<Me>("users:me", {}, seen.onValue, seen.onError);
    try {
      await seen.until(() => seen.errors.length >= 2, "failed polls");
      expect(seen.errors[0]!.message).toBe("fetch failed");
      net.offline = false;
      await seen.until(() => seen.values.length === 1, "the answer after reconnecting");
      expect(seen.values[0]!.email).toBe("flaky@example.com");
    } finally {
      stop();
    }
  });

  it("pauses between polls when the answers carry no version, instead of asking again at once", async () => {
    let polls = 0;
    const client = new BackendClient("http://127.0.0.1:1", {
      retryDelayMs: () => 100,
      fetch: async () => {
        polls += 1;
        return new Response(JSON.stringify({ status: "success", value: 1 }), { status: 200 });
      },
    });
    const errors: string[] = [];
    const stop = client.onUpdate("sync:head", {}, () => undefined, (e) => errors.push(e.message));
    await new Promise((r) => setTimeout(r, 250));
    stop();
    expect(polls).toBeLessThanOrEqual(4);
    expect(errors[0]).toBe("The backend sent an unexpected answer (HTTP 200).");
  });

  it("turns an answer that isn't the backend's into a plain error", async () => {
    const client = new BackendClient("http://127.0.0.1:1", { fetch: async () => new Response("<html>Bad gateway</html>", { status: 502 }) });
    await expect(client.query("users:me")).rejects.toThrow("The backend sent an unexpected answer (HTTP 502).");
  });
});

describe("renewing a stored session at load", () => {
  /**
   * Starts loading the stored session with a client whose renewal reaches the backend at once but whose
   * answer is held until released; answers once the renewal has been sent.
   */
  async function loadWithHeldRenewal(storage: ReturnType<typeof memoryStorage>) {
    let release!: () => void;
    const released = new Promise<void>((resolve) => (release = resolve));
    let renewalSent!: () => void;
    const sent = new Promise<void>((resolve) => (renewalSent = resolve));
    const client = new BackendClient(cloud.url, {
      pollTimeoutMs: 5_000,
      retryDelayMs: () => 50,
      fetch: async (input, init) => {
        const response = await fetch(input, init);
        if (typeof init?.body === "string" && init.body.includes('"refreshToken"')) {
          renewalSent();
          await released;
        }
        return response;
      },
    });
    const auth = new AuthClient(client, { storage });
    const states: Array<{ loaded: boolean; signedIn: boolean; offline: boolean }> = [];
    auth.subscribe((state) => states.push(state));
    const loading = auth.load();
    await sent;
    return { client, auth, states, loading, release };
  }

  async function storedSession(email: string) {
    const storage = memoryStorage();
    const first = new AuthClient(newClient(), { storage });
    await first.signIn("email-code", { email });
    const { code } = await cloud.read<{ code: string }>(`/test/email-code?email=${encodeURIComponent(email)}`);
    await first.signIn("email-code", { email, code });
    return { storage, oldToken: first.currentToken()! };
  }

  it("reports signed in at once, and holds calls made meanwhile until the renewed token is there", async () => {
    const { storage, oldToken } = await storedSession("renewing@example.com");
    const { client, auth, states, loading, release } = await loadWithHeldRenewal(storage);
    // The backend has already replaced the stored token: a call carrying it would be refused.
    await expect(client.withToken(oldToken).query("users:me")).rejects.toThrow("Not signed in.");
    const token = auth.getToken();
    const me = client.query<Me>("users:me");
    expect(auth.state).toEqual({ loaded: true, signedIn: true, offline: false });

    release();
    await loading;
    expect(await token).toBe(auth.currentToken());
    expect(await token).not.toBe(oldToken);
    expect((await me).email).toBe("renewing@example.com");
    expect(states).toEqual([{ loaded: true, signedIn: true, offline: false }]);
    expect(auth.state).toEqual({ loaded: true, signedIn: true, offline: false });
  });

  it("answers no token to calls made while a forgotten session is renewed, and reads as signed out once it is refused", async () => {
    const storage = memoryStorage();
    storage.setItem(AUTH_STORAGE_KEY, JSON.stringify({ address: cloud.url, token: "forgotten", refreshToken: "forgotten", expiresAt: Date.now() + 3_600_000 }));
    const { auth, states, loading, release } = await loadWithHeldRenewal(storage);
    const token = auth.getToken();
    release();
    await loading;
    expect(await token).toBeNull();
    expect(states).toEqual([
      { loaded: true, signedIn: true, offline: false },
      { loaded: true, signedIn: false, offline: false },
    ]);
    expect(storage.getItem(AUTH_STORAGE_KEY)).toBeNull();
  });
});
