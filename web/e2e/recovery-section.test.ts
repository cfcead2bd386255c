// The recovery section in Chromium against the cloud stand-in: one Mac makes a phrase (the page keeps
// painting while the key is derived), a second Mac restores from it and writes the lost device's identity
// to its keychain, and the failures show in the panel's error line.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { toBase64Url } from "@/sync/base64url";
import { startCloudStandIn, type CloudStandIn } from "@/sync/testing/cloud-standin";
import { keyFingerprint } from "@/sync/crypto";
import { createDeviceKey, type DeviceKey } from "@/sync/device-key";
import { bridgeCalls, installFakeBridge, setUpTestPage } from "./harness";
import { onThisComputer } from "@/kit/platform-words";

const SCREENSHOT_DIR = process.env.MORVO_SCREENSHOT_DIR ?? fileURLToPath(new URL("../../reports/screenshots/", import.meta.url));
const testPage = setUpTestPage("recovery");

let cloud: CloudStandIn;
let token: string;

beforeAll(async () => {
  cloud = await startCloudStandIn({ origins: [testPage.origin] });
  const { auth } = await cloud.signIn("recovery@example.com");
  token = (await auth.getToken())!;
});

afterAll(async () => {
  await cloud?.stop();
});

/** One Mac: the section bound to this identity, with a fake keychain that accepts every write. */
async function openMac(key: DeviceKey, colorScheme: "light" | "dark" = "light"): Promise<Page> {
  const context = await testPage.context({ colorScheme, viewport: { width: 900, height: 700 } });
  await installFakeBridge(context, { commands: { secret_set: { result: null }, secret_get: { result: null } } });
  const page = await context.newPage();
  const query = new URLSearchParams({ cloud: cloud.url, token, secret: toBase64Url(key.secretKey), device: key.deviceId });
  await page.goto(testPage.address(query));
  await page.getByTestId("recovery-section").waitFor();
  return page;
}

const frames = (page: Page) => page.evaluate(() => (window as unknown as { __recovery: { frames: number } }).__recovery.frames);
const engineCalls = (page: Page) => page.evaluate(() => (window as unknown as { __recovery: { engine: unknown[][] } }).__recovery.engine);
const createButton = (page: Page) => page.getByRole("button", { name: "Create a recovery phrase" });

/** Makes a phrase through the section and answers it, checking that the page painted all along. */
async function createPhrase(page: Page): Promise<string> {
  const before = await frames(page);
  await createButton(page).click();
  const phrase = page.getByTestId("recovery-phrase");
  await phrase.waitFor();
  // The blocking derivation would hold the page for its whole length: a frame or two at most.
  expect((await frames(page)) - before).toBeGreaterThanOrEqual(10);
  return phrase.innerText();
}

describe("the recovery section in Chromium", () => {
  it.each(["light", "dark"] as const)("shows a new phrase once, in %s", async (colorScheme) => {
    const page = await openMac(createDeviceKey(), colorScheme);
    const phrase = await createPhrase(page);
    expect(phrase.split(" ")).toHaveLength(12);
    await page
      .getByText("Write these 12 words down and keep them somewhere safe. They're shown once, and Morvo AI can't recover them. Anyone with them can read your chats.")
      .waitFor();
    expect(await createButton(page).count()).toBe(0);
    mkdirSync(SCREENSHOT_DIR, { recursive: true });
    await page.screenshot({ path: join(SCREENSHOT_DIR, `recovery-phrase-${colorScheme}.png`) });
    await page.getByRole("button", { name: "I've saved it" }).click();
    await createButton(page).waitFor();
    expect(await page.getByTestId("recovery-phrase").count()).toBe(0);
  });

  it("restores a second Mac from the phrase, after refusing one that opens nothing", async () => {
    const lost = createDeviceKey();
    const first = await openMac(lost);
    const phrase = await createPhrase(first);

    const page = await openMac(createDeviceKey());
    await page.getByRole("button", { name: "Restore from a recovery phrase" }).click();
    // The page runs on this test machine, so it reads the words for this computer.
    await page.getByText(onThisComputer("Only for a new Mac when every earlier device is gone. This Mac takes over the old device's place.")).waitFor();
    const field = page.getByPlaceholder("twelve words…");
    const restore = page.getByRole("button", { name: "Restore", exact: true });
    expect(await field.getAttribute("spellcheck")).toBe("false");
    expect(await restore.isDisabled()).toBe(true);
    await field.fill("   ");
    expect(await restore.isDisabled()).toBe(true);

    await field.fill("zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo wrong");
    await restore.click();
    await page.getByTestId("panel-error").getByText("That phrase doesn't unlock anything on this account.").waitFor();
    expect((await bridgeCalls(page)).filter((call) => call.cmd === "secret_set")).toEqual([]);

    await field.fill(`  ${phrase.toUpperCase().replace(/ /g, "  ")} `);
    // Both buttons wait while the restore runs; on a quiet machine that can be over before a poll sees
    // it, so the page records every change of the other button's disabled state.
    await page.evaluate(() => {
      const button = [...document.querySelectorAll("button")].find((b) => b.textContent === "Create a recovery phrase")!;
      const seen: boolean[] = [];
      (window as unknown as { __createDisabled: boolean[] }).__createDisabled = seen;
      new MutationObserver(() => seen.push(button.disabled)).observe(button, { attributes: true, attributeFilter: ["disabled"] });
    });
    await restore.click();
    await page.getByTestId("panel-info").getByText(`Restored as ${keyFingerprint(lost.publicKey)}. Reopen Morvo AI to finish.`).waitFor();
    expect(await page.getByTestId("panel-error").count()).toBe(0);
    expect(await field.inputValue()).toBe("");
    expect(await page.evaluate(() => (window as unknown as { __createDisabled: boolean[] }).__createDisabled)).toEqual([true, false]);
    expect((await bridgeCalls(page)).filter((call) => call.cmd === "secret_set")).toEqual([
      { cmd: "secret_set", args: { name: "device-secret", value: toBase64Url(lost.secretKey) } },
      { cmd: "secret_set", args: { name: "device-id", value: lost.deviceId } },
    ]);
    expect(await engineCalls(page)).toEqual([["replayFromStart"], ["setMeta", "replayOwn", "1"]]);
  });

  it("shows the backend's error and no phrase when the envelope can't be stored", async () => {
    const page = await openMac(createDeviceKey());
    await cloud.control("/test/fail-next", { path: "devices:putKeyEnvelope", message: "envelope storage is down" });
    await createButton(page).click();
    await page.getByTestId("panel-error").getByText("envelope storage is down").waitFor();
    expect(await page.getByTestId("recovery-phrase").count()).toBe(0);
    expect(await createButton(page).isEnabled()).toBe(true);
  });
});
