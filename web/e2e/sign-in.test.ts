// Sign-in in Chromium, driven as a user would, against the cloud stand-in: the page is built for this run
// with the stand-in as its cloud, so every sign-in call crosses the network for real.
import { spawnSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { startTestCloud, type TestCloud } from "@/sync/testing/auth-test-cloud";
import { bridgeCalls, fakeStoreValue, launchChromium, newContext, serveStatic, type StaticSite } from "./harness";

const WEB = fileURLToPath(new URL("..", import.meta.url));
const OFFLINE = "You appear to be offline. Check your connection and try again.";

let cloud: TestCloud;
let site: StaticSite;
let browser: Browser;
let outDir: string;

beforeAll(async () => {
  // The page's address must be known to the stand-in (it answers only the app's own page), and the
  // stand-in's address to the page's build: serve the folder first, then build into it.
  outDir = mkdtempSync(join(tmpdir(), "morvo-sign-in-page-"));
  writeFileSync(join(outDir, "index.html"), "");
  site = await serveStatic(outDir);
  cloud = await startTestCloud({ allowedOrigins: [new URL(site.url).origin] });
  const host = new URL(cloud.url).host;
  const built = spawnSync(process.execPath, [join(WEB, "node_modules", "vite", "bin", "vite.js"), "build", "--outDir", outDir, "--emptyOutDir"], {
    cwd: WEB,
    env: {
      ...process.env,
      VITE_MORVO_CLOUD_URL: `${cloud.url}/chat`,
      VITE_MORVO_CLOUD_SCHEME: "http",
      VITE_MORVO_CLOUD_ACTIONS_SUFFIX: host,
      VITE_MORVO_CLOUD_CLIENT_SUFFIX: host,
    },
    encoding: "utf8",
  });
  if (built.status !== 0) throw new Error(`the page did not build:\n${built.stdout}\n${built.stderr}`);
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
  await site?.close();
  await cloud?.stop();
  if (outDir) rmSync(outDir, { recursive: true, force: true });
});

const signInHeading = (page: Page) => page.getByText("Your private AI,");

async function codeFor(email: string): Promise<string> {
  const { code } = await cloud.read<{ code: string }>(`/test/email-code?email=${encodeURIComponent(email)}`);
  return code;
}

describe("sign-in", () => {
  it("opens the gate after an e-mail code, and keeps the session across a reload", async () => {
    const context = await newContext(browser);
    const page = await context.newPage();
    await page.goto(site.url);
    await signInHeading(page).waitFor();
    await page.getByLabel("Email").fill("  Walker@Example.COM ");
    await page.getByRole("button", { name: "Continue with email" }).click();
    await page.getByRole("heading", { name: "Check your email" }).waitFor();
    expect(await page.locator("strong").textContent()).toBe("walker@example.com");

    await page.getByLabel("Verification code").fill(await codeFor("walker@example.com"));
    await page.getByRole("button", { name: "Verify code" }).click();
    await page.locator("[data-slot=sign-in-frame]").waitFor({ state: "detached" });
    expect(await signInHeading(page).count()).toBe(0);
    expect(await page.locator("main").count()).toBe(1);

    await page.reload();
    await page.locator("main").waitFor();
    expect(await page.locator("[data-slot=sign-in-frame]").count()).toBe(0);
    await context.close();
  });

  it("reads offline when the network is cut", async () => {
    const context = await newContext(browser);
    const page = await context.newPage();
    await page.goto(site.url);
    await signInHeading(page).waitFor();
    await context.setOffline(true);
    await page.getByLabel("Email").fill("offline@example.com");
    await page.getByRole("button", { name: "Continue with email" }).click();
    expect(await page.getByRole("alert").textContent()).toBe(OFFLINE);
    await context.setOffline(false);
    await context.close();
  });

  it("completes a provider sign-in from the link the browser hands back to the desktop shell", async () => {
    const context = await newContext(browser, {
      bridge: { commands: { "plugin:opener|open_url": { result: null }, "plugin:deep-link|get_current": { result: null } } },
    });
    const page = await context.newPage();
    await page.goto(site.url);
    await page.getByRole("button", { name: "Continue with Google" }).click();
    await expect.poll(async () => (await bridgeCalls(page)).some((call) => call.cmd === "plugin:opener|open_url")).toBe(true);
    const opened = (await bridgeCalls(page)).find((call) => call.cmd === "plugin:opener|open_url")!;
    const authorize = String(opened.args.url);
    expect(authorize.startsWith(`${cloud.url}/oauth/authorize`)).toBe(true);

    // The user signs in at the provider; the browser is sent to the application's link.
    const answer = await fetch(`${authorize}&email=${encodeURIComponent("oauth@example.com")}`, { redirect: "manual" });
    const link = answer.headers.get("location") ?? "";
    expect(link).toMatch(/^vedadav-desktop:\/\/auth\?code=/);

    // The same link arrives twice, as the host may deliver it; one sign-in follows.
    await page.evaluate((url) => {
      const emit = (window as unknown as { __fakeBridgeEmit: (event: string, payload: unknown) => void }).__fakeBridgeEmit;
      emit("deep-link://new-url", [url]);
      emit("deep-link://new-url", [url]);
    }, link);
    await page.locator("[data-slot=sign-in-frame]").waitFor({ state: "detached" });
    expect(await fakeStoreValue(page, "vuri.auth.oauthProvider")).toBeNull();
    // A second completion would spend the used code and fail with a toast.
    await page.waitForTimeout(500);
    expect(await page.getByText("Sign-in could not be completed").count()).toBe(0);
    await context.close();
  });
});
