// Renewing a stored session against what really answers on the way: proxies, portals, a failing backend,
// no answer at all. Only the backend refusing the refresh token may sign the user out.

import { createServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { AUTH_STORAGE_KEY, AuthClient, memoryStorage, type AuthState } from "./backend-auth";
import { BackendClient } from "./backend-client";

type Answer = (res: ServerResponse) => void;

const html = (status: number, body: string): Answer => (res) => {
  res.writeHead(status, { "content-type": "text/html" });
  res.end(body);
};
const json = (status: number, body: unknown): Answer => (res) => {
  res.writeHead(status, { "content-type": "application/json" });
  res.end(JSON.stringify(body));
};
const renewed = json(200, { status: "success", value: { tokens: { token: "new-token", refreshToken: "new-refresh", expiresIn: 3_600_000 } } });
const held: Answer = () => undefined; // never answers

/** A loopback server standing in for whatever answers at the backend's address. */
let server: Server;
let address = "";
let answer: Answer = renewed;
let renewals = 0;
const openResponses = new Set<ServerResponse>();
beforeAll(async () => {
  server = createServer((req: IncomingMessage, res: ServerResponse) => {
    req.resume();
    req.on("end", () => {
      renewals += 1;
      openResponses.add(res);
      res.on("close", () => openResponses.delete(res));
      answer(res);
    });
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  address = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
});
afterAll(async () => {
  for (const res of openResponses) res.destroy();
  await new Promise<void>((resolve) => server.close(() => resolve()));
});

/** A port nothing listens on. */
async function closedPort(): Promise<number> {
  const probe = createServer();
  await new Promise<void>((resolve) => probe.listen(0, "127.0.0.1", resolve));
  const { port } = probe.address() as AddressInfo;
  await new Promise<void>((resolve) => probe.close(() => resolve()));
  return port;
}

function storedSessionFor(backend: string) {
  const storage = memoryStorage();
  storage.setItem(AUTH_STORAGE_KEY, JSON.stringify({ address: backend, token: "old-token", refreshToken: "old-refresh", expiresAt: Date.now() + 3_600_000 }));
  return storage;
}

/** Waits for the client's state to satisfy `check`, on its own change events. */
function stateWhere(auth: AuthClient, check: (state: AuthState) => boolean): Promise<AuthState> {
  return new Promise((resolve) => {
    if (check(auth.state)) return resolve(auth.state);
    const stop = auth.subscribe((state) => {
      if (!check(state)) return;
      stop();
      resolve(state);
    });
  });
}

describe("renewing a stored session when something other than the backend's refusal answers", () => {
  const kept = { loaded: true, signedIn: true, offline: true };
  const signedOut = { loaded: true, signedIn: false, offline: false };
  it.each<[string, Answer | "refused" | "tls", AuthState]>([
    ["a proxy's 502 page", html(502, "<html><body>Bad gateway</body></html>"), kept],
    ["a captive portal's login page (200, HTML)", html(200, "<html><form>Log in to the Wi-Fi</form></html>"), kept],
    ["a backend error answer with 500", json(500, { status: "error", errorMessage: "internal error" }), kept],
    ["a 429 error answer", json(429, { status: "error", errorMessage: "Too many requests" }), kept],
    ["no answer at all (time-out)", held, kept],
    ["a refused connection", "refused", kept],
    ["a TLS failure", "tls", kept],
    ["the backend's refusal of the refresh token", json(200, { status: "error", errorMessage: "This session has ended. Please sign in again." }), signedOut],
    ["401 from the backend's address", html(401, "Unauthorized"), signedOut],
    ["403 from the backend's address", json(403, { error: "forbidden" }), signedOut],
  ])("%s", async (_name, how, expected) => {
    let backend = address;
    if (how === "refused") backend = `http://127.0.0.1:${await closedPort()}`;
    else if (how === "tls") backend = address.replace("http:", "https:"); // the plain server can't do a handshake
    else answer = how;
    const storage = storedSessionFor(backend);
    const auth = new AuthClient(new BackendClient(backend), { storage, renewalTimeoutMs: 500, retryDelayMs: () => 3_600_000 });
    try {
      await auth.load();
      expect(auth.state).toEqual(expected);
      if (expected.signedIn) {
        expect(JSON.parse(storage.getItem(AUTH_STORAGE_KEY)!).refreshToken).toBe("old-refresh");
        expect(auth.currentToken()).toBe("old-token");
      } else {
        expect(storage.getItem(AUTH_STORAGE_KEY)).toBeNull();
        expect(await auth.getToken()).toBeNull();
      }
    } finally {
      answer = renewed;
      await auth.signOut(); // ends the retry timer
    }
  });

  it("a successful renewal stores the new tokens and is not offline", async () => {
    answer = renewed;
    const storage = storedSessionFor(address);
    const auth = new AuthClient(new BackendClient(address), { storage });
    await auth.load();
    expect(auth.state).toEqual({ loaded: true, signedIn: true, offline: false });
    expect(JSON.parse(storage.getItem(AUTH_STORAGE_KEY)!)).toMatchObject({ token: "new-token", refreshToken: "new-refresh" });
    await auth.signOut();
  });

  it("tries again with growing pauses until the backend answers, then reads online with the renewed token", async () => {
    answer = html(502, "Bad gateway");
    const pauses: number[] = [];
    const storage = storedSessionFor(address);
    const auth = new AuthClient(new BackendClient(address), {
      storage,
      retryDelayMs: (failures) => {
        pauses.push(failures);
        if (failures === 3) answer = renewed; // the proxy recovers while the third pause runs
        return 5;
      },
    });
    const before = renewals;
    await auth.load();
    expect(auth.state.offline).toBe(true);
    const back = await stateWhere(auth, (state) => !state.offline);
    expect(back).toEqual({ loaded: true, signedIn: true, offline: false });
    expect(pauses).toEqual([1, 2, 3]);
    expect(renewals - before).toBe(4);
    expect(await auth.getToken()).toBe("new-token");
    expect(JSON.parse(storage.getItem(AUTH_STORAGE_KEY)!).token).toBe("new-token");
    await auth.signOut();
  });

  it("signs out when a later try meets the backend's refusal", async () => {
    answer = json(503, { status: "error", errorMessage: "overloaded" });
    const storage = storedSessionFor(address);
    const auth = new AuthClient(new BackendClient(address), {
      storage,
      retryDelayMs: () => {
        answer = json(200, { status: "error", errorMessage: "This session has ended. Please sign in again." });
        return 5;
      },
    });
    await auth.load();
    expect(auth.state.offline).toBe(true);
    expect(await stateWhere(auth, (state) => !state.signedIn)).toEqual({ loaded: true, signedIn: false, offline: false });
    expect(storage.getItem(AUTH_STORAGE_KEY)).toBeNull();
  });
});
