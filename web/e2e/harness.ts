// Shared harness for page tests in Debian's Chromium: a loopback static server for the built page, a
// browser launched without any network services of its own, and a fake of the host's internals object for
// the desktop-only branches.
import { createServer, type Server } from "node:http";
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { extname, join, normalize, sep } from "node:path";
import { fileURLToPath } from "node:url";
import { buildTestPage } from "./pages/build-pages";
import { bundleForPage } from "../../host/tests/window/pages/bundle";
import { afterAll, beforeAll, beforeEach } from "vitest";
import { chromium, type Browser, type BrowserContext, type BrowserContextOptions } from "playwright-core";

export const DIST_DIR = fileURLToPath(new URL("../dist", import.meta.url));
export const CHROMIUM_PATH = process.env.MORVO_CHROMIUM ?? "/usr/bin/chromium";

const CONTENT_TYPES: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".json": "application/json",
  ".woff2": "font/woff2",
};

export interface StaticSite {
  url: string;
  close(): Promise<void>;
}

/**
 * Serves a built page on 127.0.0.1 the way the host serves its embedded assets: the exact path, then the
 * path with ".html", then with "/index.html", then "index.html".
 */
export async function serveStatic(dir: string = DIST_DIR): Promise<StaticSite> {
  if (!existsSync(join(dir, "index.html"))) {
    throw new Error(`${dir} has no index.html: build the page first (cd web && npm run build)`);
  }
  const isFile = (path: string) => existsSync(path) && statSync(path).isFile();
  const server: Server = createServer((request, response) => {
    const pathname = decodeURIComponent(new URL(request.url ?? "/", "http://localhost").pathname);
    const relative = normalize(pathname).replace(/^([/\\])+/, "");
    if (relative.split(sep).includes("..")) {
      response.writeHead(403).end();
      return;
    }
    const base = join(dir, relative);
    const candidates = [base, `${base}.html`, join(base, "index.html"), join(dir, "index.html")];
    const found = candidates.find(isFile)!;
    response.writeHead(200, {
      "content-type": CONTENT_TYPES[extname(found)] ?? "application/octet-stream",
      "cache-control": "no-store",
    });
    response.end(readFileSync(found));
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const address = server.address();
  if (address === null || typeof address === "string") throw new Error("static server has no port");
  return {
    url: `http://127.0.0.1:${address.port}/`,
    close: () => new Promise<void>((resolve) => server.close(() => resolve())),
  };
}

/** Chromium flags that keep the browser from reaching anything but the page under test. */
export const CHROMIUM_ARGS = [
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

/**
 * Launches Debian's Chromium headless. Playwright gives every launch a fresh temporary profile
 * (its own --user-data-dir), and every context made from it starts with empty storage.
 */
export async function launchChromium(): Promise<Browser> {
  return chromium.launch({ executablePath: CHROMIUM_PATH, headless: true, args: CHROMIUM_ARGS });
}

/** How the fake host answers one command: a JSON result, or a rejection with a plain text. */
export type FakeAnswer = { result: unknown } | { error: string };

export interface FakeBridgeOptions {
  /** Answers by command name ("open_url", "plugin:sql|execute"); an unknown name is refused as the host does. */
  commands?: Record<string, FakeAnswer>;
  /** Answers, in Node, every command without a fixed answer (a database or keychain the test keeps). */
  forward?: (cmd: string, args: Record<string, unknown>) => Promise<FakeAnswer>;
}

export interface RecordedCall {
  cmd: string;
  args: Record<string, unknown>;
}

/**
 * Installs a stand-in for the host's internals object before any page script runs, so the page takes its
 * desktop-shell branches. Every call is recorded in `window.__fakeBridgeCalls` (read with `bridgeCalls`);
 * `window.__fakeBridgeEmit(event, payload)` delivers a broadcast event to the page's listeners and
 * `window.__fakeBridgeSend(channelId, message)` a message to a channel the page passed in a command.
 */
export async function installFakeBridge(context: BrowserContext, options: FakeBridgeOptions = {}): Promise<void> {
  if (options.forward) await context.exposeFunction("__fakeBridgeForward", options.forward);
  await context.addInitScript((commands: Record<string, FakeAnswer>) => {
    if (window.top !== window) return;
    type Handler = (event: { event: string; id: number; payload: unknown }) => void;
    const calls: { cmd: string; args: unknown }[] = [];
    const listeners = new Map<number, { event: string; handler: Handler }>();
    const channels = new Map<number, { onmessage: (message: unknown) => void }>();
    let nextId = 1;
    class Channel {
      readonly id = nextId++;
      onmessage: (message: unknown) => void = () => {};
      constructor() {
        channels.set(this.id, this);
      }
      toJSON() {
        return { __channel__: this.id };
      }
    }
    // The host's key/value store, kept in the context's local storage under a key of its own so that it
    // survives a reload as the host's file does; a test's own answer for a store command wins.
    const FAKE_STORE_KEY = "__fakeHostStore";
    const readStore = (): Record<string, string> | null => {
      const text = localStorage.getItem(FAKE_STORE_KEY);
      return text === null ? null : (JSON.parse(text) as Record<string, string>);
    };
    const fakeStore = (cmd: string, args: Record<string, unknown>): FakeAnswer | undefined => {
      if (cmd === "plugin:store|load") {
        const values = readStore();
        return { result: values === null ? { state: "missing" } : { state: "ready", values, migratedAt: "fake" } };
      }
      if (cmd === "plugin:store|migrate") {
        localStorage.setItem(FAKE_STORE_KEY, JSON.stringify(args.values ?? {}));
        return { result: { migrated: true } };
      }
      if (cmd === "plugin:store|write") {
        const values = readStore() ?? {};
        Object.assign(values, args.set as Record<string, string>);
        for (const key of args.remove as string[]) delete values[key];
        localStorage.setItem(FAKE_STORE_KEY, JSON.stringify(values));
        return { result: { saved: true } };
      }
      return undefined;
    };
    const internals = {
      invoke(cmd: string, args: Record<string, unknown> = {}) {
        let sent: unknown;
        try {
          // As on the real bridge: channels become {"__channel__": id}, anything not JSON is refused.
          sent = JSON.parse(JSON.stringify(args ?? {}));
        } catch (error) {
          return Promise.reject(String(error));
        }
        calls.push({ cmd: String(cmd), args: sent });
        const answer = commands[cmd] ?? fakeStore(String(cmd), sent as Record<string, unknown>);
        const forward = (window as unknown as { __fakeBridgeForward?: (cmd: string, args: unknown) => Promise<FakeAnswer> }).__fakeBridgeForward;
        if (!answer && forward) return forward(String(cmd), sent).then((found) => ("error" in found ? Promise.reject(found.error) : found.result));
        if (!answer) return Promise.reject(`Command ${cmd} not found`);
        return "error" in answer ? Promise.reject(answer.error) : Promise.resolve(answer.result);
      },
      listen(event: string, handler: Handler) {
        const id = nextId++;
        listeners.set(id, { event, handler });
        return Promise.resolve(id);
      },
      unlisten(_event: string, id: number) {
        listeners.delete(id);
        return Promise.resolve();
      },
      Channel,
    };
    Object.defineProperty(window, "__MORVO_INTERNALS__", { value: Object.freeze(internals) });
    Object.defineProperty(window, "__fakeBridgeCalls", { value: calls });
    Object.defineProperty(window, "__fakeBridgeEmit", {
      value(event: string, payload: unknown) {
        for (const [id, entry] of listeners) if (entry.event === event) entry.handler({ event, id, payload });
      },
    });
    Object.defineProperty(window, "__fakeBridgeSend", {
      value(channel: number, message: unknown) {
        channels.get(channel)?.onmessage(message);
      },
    });
  }, options.commands ?? {});
}

/** What the fake host's store holds under a key of the page's (threads excepted: they are kept a row each). */
export async function fakeStoreValue(page: import("playwright-core").Page, key: string): Promise<string | null> {
  return page.evaluate((key) => {
    const text = localStorage.getItem("__fakeHostStore");
    return text === null ? null : ((JSON.parse(text) as Record<string, string>)[key] ?? null);
  }, key);
}

/** The commands the page sent to the fake host so far. */
export async function bridgeCalls(page: import("playwright-core").Page): Promise<RecordedCall[]> {
  return page.evaluate(() => (window as unknown as { __fakeBridgeCalls: RecordedCall[] }).__fakeBridgeCalls);
}

/** A fresh context (empty storage) with the given options, optionally posing as the desktop shell. */
export async function newContext(
  browser: Browser,
  options: BrowserContextOptions & { bridge?: FakeBridgeOptions | true } = {},
): Promise<BrowserContext> {
  const { bridge, ...contextOptions } = options;
  const context = await browser.newContext(contextOptions);
  if (bridge) await installFakeBridge(context, bridge === true ? {} : bridge);
  return context;
}

export interface PageTestSetup {
  /** The built page, served on loopback for the whole file. */
  readonly site: StaticSite;
  /** One Chromium for the whole file; make a context per test for empty storage. */
  readonly browser: Browser;
}

/** Serves the built page and launches Chromium before a test file's tests, and stops both after them. */
export function setUpPageTests(): PageTestSetup {
  let site: StaticSite | undefined;
  let browser: Browser | undefined;
  beforeAll(async () => {
    site = await serveStatic();
    browser = await launchChromium();
  });
  afterAll(async () => {
    await browser?.close();
    await site?.close();
  });
  return {
    get site() {
      if (!site) throw new Error("the page is served only while the file's tests run");
      return site;
    },
    get browser() {
      if (!browser) throw new Error("Chromium runs only while the file's tests run");
      return browser;
    },
  };
}

export interface TestPageSetup {
  /** One Chromium for the whole file. */
  readonly browser: Browser;
  /** The served site's origin, for stand-ins that answer the page across origins. */
  readonly origin: string;
  /** The test page's address, with an optional query. */
  address(query?: string | URLSearchParams): string;
  /** A fresh context (empty storage), closed before the next test starts. */
  context(options?: BrowserContextOptions): Promise<BrowserContext>;
}

/**
 * Builds one of this folder's test pages, serves it and launches Chromium before a file's tests, closes
 * each test's contexts before the next one, and removes everything after the file.
 */
export function setUpTestPage(name: string, options: { production?: boolean } = {}): TestPageSetup {
  let built: Awaited<ReturnType<typeof buildTestPage>> | undefined;
  let site: StaticSite | undefined;
  let browser: Browser | undefined;
  const contexts: BrowserContext[] = [];
  beforeAll(async () => {
    built = await buildTestPage(name, options);
    site = await serveStatic(built.dir);
    browser = await launchChromium();
  });
  afterAll(async () => {
    await browser?.close();
    await site?.close();
    built?.remove();
  });
  beforeEach(async () => {
    while (contexts.length > 0) await contexts.pop()!.close();
  });
  const running = () => {
    if (!built || !site || !browser) throw new Error(`the ${name} page is served only while the file's tests run`);
    return { built, site, browser };
  };
  return {
    get browser() {
      return running().browser;
    },
    get origin() {
      return new URL(running().site.url).origin;
    },
    address(query) {
      const { site, built } = running();
      const text = query === undefined ? "" : String(query);
      return site.url + built.path + (text === "" ? "" : `?${text}`);
    },
    async context(options = {}) {
      const context = await running().browser.newContext(options);
      contexts.push(context);
      return context;
    },
  };
}

export interface ModulePageSetup {
  /** One Chromium for the whole file. */
  readonly browser: Browser;
  /** The blank page's address. */
  readonly url: string;
}

/**
 * A blank page that loads only one of the page's modules, bundled as `window[name]`: served, with Chromium
 * launched, before a file's tests, and removed after them.
 */
export function setUpModulePage(entry: string, name: string): ModulePageSetup {
  let dir: string | undefined;
  let site: StaticSite | undefined;
  let browser: Browser | undefined;
  beforeAll(async () => {
    dir = mkdtempSync(join(tmpdir(), `morvo-${name}-`));
    writeFileSync(join(dir, `${name}.js`), await bundleForPage(entry, name));
    writeFileSync(join(dir, "index.html"), `<!doctype html><script src="/${name}.js"></script>`);
    site = await serveStatic(dir);
    browser = await launchChromium();
  });
  afterAll(async () => {
    await browser?.close();
    await site?.close();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });
  const running = () => {
    if (!site || !browser) throw new Error(`the ${name} page is served only while the file's tests run`);
    return { site, browser };
  };
  return {
    get browser() {
      return running().browser;
    },
    get url() {
      return running().site.url;
    },
  };
}
