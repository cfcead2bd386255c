// The invitation to link the phone in Chromium: launches on a fixed clock over the page's own local
// storage, the dialog held back while blocked, its buttons, and screenshots in both themes.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import type { BrowserContext, Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { setUpTestPage } from "./harness";

const SCREENSHOT_DIR = process.env.MORVO_SCREENSHOT_DIR ?? fileURLToPath(new URL("../../reports/screenshots/", import.meta.url));
const testPage = setUpTestPage("device-promo");

const DAY = 86_400_000;
const START = Date.UTC(2026, 2, 1, 9);

/** One launch of the page at `now`; answers once it has mounted. */
async function launch(context: BrowserContext, now: number, options: Record<string, string> = {}): Promise<Page> {
  const page = context.pages()[0] ?? (await context.newPage());
  await page.goto(testPage.address(new URLSearchParams({ now: String(now), ...options })));
  // The open dialog hides the rest of the page from the accessibility tree, so this waits for the element.
  await page.locator("main button").waitFor({ state: "attached" });
  // Past the first commit's effects, where the dialog decides, before anything is read.
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 50))));
  return page;
}

const stored = (page: Page) => page.evaluate(() => JSON.parse(localStorage.getItem("vuri:devicePromo") ?? "null"));
const dialog = (page: Page) => page.getByRole("dialog");
const showMeCount = (page: Page) => page.evaluate(() => (window as unknown as { __promo: { showMe: number } }).__promo.showMe);

/** A context whose record says two launches happened, the first `days` ago. */
async function dueContext(colorScheme: "light" | "dark" = "light"): Promise<{ context: BrowserContext; page: Page }> {
  const context = await testPage.context({ colorScheme, viewport: { width: 900, height: 700 } });
  const page = await launch(context, START);
  await page.evaluate((record) => localStorage.setItem("vuri:devicePromo", JSON.stringify(record)), { firstLaunchAt: START, launches: 2, shown: 0 });
  return { context, page };
}

describe("the device promotion in Chromium", () => {
  it("waits for the third launch on the third day and for the home view to unblock it, then shows once", async () => {
    const context = await testPage.context();
    let page = await launch(context, START);
    expect(await stored(page)).toEqual({ firstLaunchAt: START, launches: 1, shown: 0 });
    page = await launch(context, START + DAY);
    expect(await dialog(page).count()).toBe(0);

    page = await launch(context, START + 3 * DAY, { blocked: "1" });
    expect(await dialog(page).count()).toBe(0);
    expect((await stored(page)).shown).toBe(0);
    await page.getByRole("button", { name: "Unblock" }).click();
    await dialog(page).getByText("Take Morvo AI with you").waitFor();
    expect(await stored(page)).toEqual({ firstLaunchAt: START, launches: 3, shown: 1, lastShownAt: START + 3 * DAY });

    await dialog(page).getByRole("button", { name: "Show me how" }).click();
    await dialog(page).waitFor({ state: "detached" });
    expect(await showMeCount(page)).toBe(1);

    // Later the same day: counted as a launch, no dialog until the 14-day gap has passed.
    page = await launch(context, START + 3 * DAY + 5 * 3_600_000);
    expect(await stored(page)).toMatchObject({ launches: 4, shown: 1 });
    expect(await dialog(page).count()).toBe(0);
    page = await launch(context, START + 17 * DAY);
    await dialog(page).waitFor();
    expect((await stored(page)).shown).toBe(2);
  });

  it("opts out for good with Don't show again; Escape only closes", async () => {
    const { context, page: first } = await dueContext();
    let page = await launch(context, START + 3 * DAY);
    await dialog(page).waitFor();
    await page.keyboard.press("Escape");
    await dialog(page).waitFor({ state: "detached" });
    expect(await stored(page)).not.toHaveProperty("optedOut");
    expect(await showMeCount(page)).toBe(0);
    expect(first).toBe(page);

    page = await launch(context, START + 17 * DAY);
    await dialog(page).getByRole("button", { name: "Don't show again" }).click();
    await dialog(page).waitFor({ state: "detached" });
    expect(await stored(page)).toMatchObject({ shown: 2, optedOut: true });
    page = await launch(context, START + 90 * DAY);
    expect(await dialog(page).count()).toBe(0);
  });

  it.each([
    ["linked", { linked: "1" }],
    ["signed out", { signedIn: "0" }],
  ])("never shows while %s", async (_why, options) => {
    const { context } = await dueContext();
    const page = await launch(context, START + 3 * DAY, options);
    expect(await dialog(page).count()).toBe(0);
    expect((await stored(page)).shown).toBe(0);
  });

  it.each(["light", "dark"] as const)("shows its texts and icons in %s", async (colorScheme) => {
    const { context } = await dueContext(colorScheme);
    const page = await launch(context, START + 3 * DAY);
    await dialog(page).waitFor();
    expect(await dialog(page).getByText("Link your iPhone to this computer.").count()).toBe(1);
    const lines = dialog(page).locator("li");
    expect(await lines.allInnerTexts()).toEqual([
      "Get better, smarter responses on your iPhone. This computer does the heavy lifting.",
      "Use Morvo AI when you're on the go.",
      "Make images from your phone.",
      "Your chats stay end-to-end encrypted between your devices.",
    ]);
    const icons = await lines.locator("svg").evaluateAll((svgs) => svgs.map((svg) => svg.getAttribute("class") ?? ""));
    expect(icons.map((c) => ["sparkles", "map-pin", "image", "lock"].find((name) => c.includes(`lucide-${name}`)))).toEqual(["sparkles", "map-pin", "image", "lock"]);
    expect(icons.every((c) => c.includes("text-primary"))).toBe(true);
    await page.waitForTimeout(300);
    mkdirSync(SCREENSHOT_DIR, { recursive: true });
    await page.screenshot({ path: join(SCREENSHOT_DIR, `device-promo-${colorScheme}.png`) });
    await dialog(page).getByRole("button", { name: "Not now" }).click();
    await dialog(page).waitFor({ state: "detached" });
  });
});
