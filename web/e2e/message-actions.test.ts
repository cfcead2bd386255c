// The message actions, the feedback form and the chat rating strip in Chromium, on a real controller whose
// backend client talks to the cloud stand-in.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import AxeBuilder from "@axe-core/playwright";
import type { Message, Thread } from "@/records/controller-types";
import { startCloudStandIn, type CloudStandIn } from "@/sync/testing/cloud-standin";
import { setUpTestPage } from "./harness";

const testPage = setUpTestPage("actions");

const SCREENSHOT_DIR = process.env.MORVO_SCREENSHOT_DIR ?? fileURLToPath(new URL("../../reports/screenshots/", import.meta.url));
const EMAIL = "actions@example.com";

let cloud: CloudStandIn;
let token: string;

beforeAll(async () => {
  cloud = await startCloudStandIn({ origins: [testPage.origin] });
  const { auth } = await cloud.signIn(EMAIL);
  token = (await auth.getToken())!;
});

afterAll(async () => {
  await cloud?.stop();
});

const msg = (id: string, role: Message["role"], text: string, extra: Partial<Message> = {}): Message => ({ id, role, text, createdAt: 1, ...extra });

/** A chat of `replies` exchanges; the replies' text keeps a line break and quotes to check exact copies. */
function chat(replies: number, extra: Partial<Thread> = {}): Thread {
  const messages = Array.from({ length: replies }, (_, i) => [
    msg(`q${i + 1}`, "user", `Question ${i + 1}?`),
    msg(`a${i + 1}`, "assistant", `Answer ${i + 1}:\n"quoted" **bold**`, { label: "cloud" }),
  ]).flat();
  return { id: "t1", title: "Weather chat", updatedAt: 1, messages, ...extra };
}

async function openPage(thread: Thread, options: { signedIn?: boolean; colorScheme?: "light" | "dark" } = {}): Promise<Page> {
  const context = await testPage.context({ colorScheme: options.colorScheme ?? "light", viewport: { width: 1100, height: 900 } });
  await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: testPage.origin });
  const page = await context.newPage();
  const query = new URLSearchParams({ cloud: cloud.url, ...(options.signedIn === false ? {} : { token }) });
  await page.goto(testPage.address(query));
  await page.evaluate((t) => (window as unknown as { __load(threads: Thread[]): void }).__load([t]), thread);
  await page.locator('[data-slot="message"]').first().waitFor();
  return page;
}

const messageBox = (page: Page, id: string) => page.locator(`[data-slot="message"][data-message-id="${id}"]`);
const bar = (page: Page, id: string) => messageBox(page, id).locator('[data-slot="message-actions"]');
const barLabels = (page: Page, id: string) => bar(page, id).getByRole("button").evaluateAll((buttons) => buttons.map((b) => b.getAttribute("aria-label")));
const opacity = (page: Page, id: string) => bar(page, id).evaluate((el) => Number(getComputedStyle(el).opacity));

interface StoredFeedback {
  scope: string;
  rating: string;
  category?: string;
  comment?: string;
  conversation?: string;
}

async function feedbackSent(): Promise<StoredFeedback[]> {
  const state = await cloud.read<{ accounts: Record<string, { feedback: StoredFeedback[] }> }>(`/test/state?email=${encodeURIComponent(EMAIL)}`);
  return Object.values(state.accounts)[0].feedback;
}

const REPLY_BAR = [
  "Copy message",
  "Read this response aloud",
  "Mark this response as good",
  "Mark this response as bad",
  "Save to Artifacts",
  "Share as a web page",
  "Retry this response",
];

describe("the action bar", () => {
  it("shows the latest exchange's bars always, older ones on hover or focus, and none while streaming", async () => {
    const page = await openPage(chat(2));
    expect(await barLabels(page, "a2")).toEqual(REPLY_BAR);
    expect(await barLabels(page, "q2")).toEqual(["Copy message", "Edit this message"]);
    expect(await barLabels(page, "a1")).toEqual(REPLY_BAR.filter((label) => label !== "Retry this response"));
    expect(await barLabels(page, "q1")).toEqual(["Copy message"]);
    expect(await opacity(page, "a2")).toBe(1);
    expect(await opacity(page, "q2")).toBe(1);
    expect(await opacity(page, "a1")).toBe(0);

    await messageBox(page, "a1").hover();
    await expect.poll(() => opacity(page, "a1")).toBe(1);
    await page.mouse.move(1, 1);
    await expect.poll(() => opacity(page, "a1")).toBe(0);
    await bar(page, "a1").getByRole("button", { name: "Copy message" }).focus();
    await expect.poll(() => opacity(page, "a1")).toBe(1);

    await page.evaluate(() => (window as unknown as { __setStreaming(on: boolean): void }).__setStreaming(true));
    await expect.poll(() => bar(page, "a2").count()).toBe(0);
    await page.evaluate(() => (window as unknown as { __setStreaming(on: boolean): void }).__setStreaming(false));
    await expect.poll(() => bar(page, "a2").count()).toBe(1);
  });

  it("shows tooltips, copies the exact text and shows the copied mark for two seconds", async () => {
    const page = await openPage(chat(1));
    // No open tooltip reads as null instead of waiting for one.
    const tooltip = () => page.getByRole("tooltip").first().textContent({ timeout: 500 }).catch(() => null);
    const copy = bar(page, "a1").getByRole("button", { name: "Copy message" });
    await copy.hover();
    await expect.poll(tooltip, { timeout: 10_000 }).toBe("Copy");
    // The copied mark's coming and going are noted in the page: on a loaded machine a look from here can
    // come after both.
    await bar(page, "a1").evaluate((actions) => {
      const mark: { shown?: number; gone?: number } = {};
      (window as unknown as { copiedMark: typeof mark }).copiedMark = mark;
      new MutationObserver(() => {
        const checked = actions.querySelector('[aria-label="Copy message"] svg.lucide-check') !== null;
        if (checked && mark.shown === undefined) mark.shown = performance.now();
        if (!checked && mark.shown !== undefined && mark.gone === undefined) mark.gone = performance.now();
      }).observe(actions, { subtree: true, childList: true, attributes: true });
    });
    const copiedMark = () => page.evaluate(() => (window as unknown as { copiedMark: { shown?: number; gone?: number } }).copiedMark);
    await copy.click();
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe('Answer 1:\n"quoted" **bold**');
    // Back to the copy icon after the two seconds (polled generously for a loaded machine).
    await expect.poll(async () => (await copiedMark()).gone !== undefined, { timeout: 10_000 }).toBe(true);
    const { shown, gone } = await copiedMark();
    expect(gone! - shown!).toBeGreaterThanOrEqual(1_900);
    expect(await copy.locator("svg.lucide-copy").count()).toBe(1);
    await bar(page, "a1").getByRole("button", { name: "Retry this response" }).focus();
    await expect.poll(tooltip, { timeout: 10_000 }).toBe("Retry with the current model");
  });

  it("presses a thumb, clears it on a second click without a form, and keeps it when the form is cancelled", async () => {
    const page = await openPage(chat(1));
    const good = bar(page, "a1").getByRole("button", { name: "Mark this response as good" });
    const before = (await feedbackSent()).length;
    await good.click();
    const dialog = page.getByRole("dialog");
    await expect.poll(() => dialog.getByRole("heading").textContent()).toBe("Give positive feedback");
    expect(await dialog.getByRole("combobox").count()).toBe(0);
    expect(await dialog.getByRole("textbox").getAttribute("placeholder")).toBe("What was satisfying about this response?");
    await dialog.getByRole("button", { name: "Cancel" }).click();
    await dialog.waitFor({ state: "detached" });
    expect(await good.getAttribute("aria-pressed")).toBe("true");
    await good.click();
    expect(await good.getAttribute("aria-pressed")).toBe("false");
    await page.waitForTimeout(300);
    expect(await page.getByRole("dialog").count()).toBe(0);
    expect((await feedbackSent()).length).toBe(before);
  });

  it("sends a bad rating with its reason id, details and the conversation by Ctrl+Enter", async () => {
    const page = await openPage(chat(1));
    const before = (await feedbackSent()).length;
    await bar(page, "a1").getByRole("button", { name: "Mark this response as bad" }).click();
    const dialog = page.getByRole("dialog");
    await expect.poll(() => dialog.getByRole("heading").textContent()).toBe("Give negative feedback");
    await expect.poll(() => page.evaluate(() => document.activeElement?.tagName)).toBe("TEXTAREA");
    await dialog.getByRole("combobox", { name: "What type of issue do you wish to report? (optional)" }).click();
    await page.getByRole("option", { name: "Tool or connector problem" }).click();
    await dialog.getByRole("checkbox", { name: "Include this conversation" }).click();
    await expect.poll(() => dialog.getByText("Submitting this report will send").count()).toBe(1);
    const details = dialog.getByRole("textbox", { name: "Please provide details: (optional)" });
    await details.fill("  It used the wrong tool.  ");
    await details.press("Control+Enter");
    await dialog.waitFor({ state: "detached" });
    await expect.poll(() => page.getByText("Thanks for the feedback").count()).toBe(1);
    const [sent] = (await feedbackSent()).slice(before);
    expect(sent).toMatchObject({ scope: "message", rating: "bad", category: "tool-problem", comment: "It used the wrong tool." });
    expect(JSON.parse(sent.conversation!)).toEqual([
      { role: "user", text: "Question 1?" },
      { role: "assistant", text: 'Answer 1:\n"quoted" **bold**' },
    ]);
  });

  it("resets the form and focuses the details for each new target", async () => {
    const page = await openPage(chat(2));
    const dialog = page.getByRole("dialog");
    await bar(page, "a2").getByRole("button", { name: "Mark this response as bad" }).click();
    await dialog.getByRole("textbox").fill("first");
    await dialog.getByRole("checkbox").click();
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    await messageBox(page, "a1").hover();
    await bar(page, "a1").getByRole("button", { name: "Mark this response as good" }).click();
    await expect.poll(() => dialog.getByRole("heading").textContent()).toBe("Give positive feedback");
    expect(await dialog.getByRole("textbox").inputValue()).toBe("");
    expect(await dialog.getByRole("checkbox").getAttribute("aria-checked")).toBe("false");
    await expect.poll(() => page.evaluate(() => document.activeElement?.tagName)).toBe("TEXTAREA");
  });

  it.each([
    ["signed out", false, "Sign in to send feedback."],
    ["with the cloud failing", true, "Couldn't reach the Morvo AI cloud. Try again later."],
  ])("says the rating stayed on this device when %s", async (_name, signedIn, description) => {
    const page = await openPage(chat(1), { signedIn });
    if (signedIn) await cloud.control("/test/fail-next", { path: "feedback:submit", message: "down" });
    await bar(page, "a1").getByRole("button", { name: "Mark this response as good" }).click();
    await page.getByRole("dialog").getByRole("button", { name: "Submit" }).click();
    await expect.poll(() => page.getByText("Saved on this device").count()).toBe(1);
    expect(await page.getByText(description).count()).toBe(1);
  });

  it("shares a reply: the link is on the clipboard and the page is served; a failure says why", async () => {
    const page = await openPage(chat(1));
    await bar(page, "a1").getByRole("button", { name: "Share as a web page" }).click();
    await expect.poll(() => page.getByText("Link copied").count()).toBe(1);
    expect(await page.getByText("Anyone with it can read this answer and the question above it.").count()).toBe(1);
    const link = await page.evaluate(() => navigator.clipboard.readText());
    expect(link).toMatch(new RegExp(`^${cloud.url}/s/`));
    const shared = await fetch(link);
    expect(shared.status).toBe(200);
    expect(await shared.text()).toContain("Question 1?");

    await cloud.control("/test/fail-next", { path: "shares:create", message: "Sharing is paused." });
    await bar(page, "a1").getByRole("button", { name: "Share as a web page" }).click();
    await expect.poll(() => page.getByText("Couldn't share").count()).toBe(1);
    expect(await page.getByText("Sharing is paused.").count()).toBe(1);
  });

  it("offers no share without a reachable backend", async () => {
    const page = await openPage(chat(1), { signedIn: false });
    expect(await barLabels(page, "a1")).toEqual(REPLY_BAR.filter((label) => label !== "Share as a web page"));
  });

  it("passes the accessibility checks on the bar and the form", async () => {
    const page = await openPage(chat(1));
    const barResults = await new AxeBuilder({ page }).include('[data-slot="message-actions"]').analyze();
    expect(barResults.violations).toEqual([]);
    await bar(page, "a1").getByRole("button", { name: "Mark this response as bad" }).click();
    await page.getByRole("dialog").waitFor();
    await page.waitForTimeout(400);
    const dialogResults = await new AxeBuilder({ page }).include('[role="dialog"]').analyze();
    expect(dialogResults.violations).toEqual([]);
  });
});

describe("the chat rating strip", () => {
  const strip = (page: Page) => page.getByRole("group", { name: "How is this chat going?" });

  it("asks after the third reply, hides while streaming and goes for good when dismissed", async () => {
    const two = await openPage(chat(2));
    expect(await strip(two).count()).toBe(0);
    const page = await openPage(chat(3));
    await strip(page).waitFor();
    await page.evaluate(() => (window as unknown as { __setStreaming(on: boolean): void }).__setStreaming(true));
    await expect.poll(() => strip(page).count()).toBe(0);
    await page.evaluate(() => (window as unknown as { __setStreaming(on: boolean): void }).__setStreaming(false));
    await strip(page).getByRole("button", { name: "Dismiss" }).click();
    await expect.poll(() => strip(page).count()).toBe(0);
    const state = await page.evaluate(() => (window as unknown as { __state(): { threads: Thread[] } }).__state().threads[0].sessionFeedback);
    expect(state).toBe("dismissed");
  });

  it("sends Fine at once and opens the form for Good", async () => {
    const page = await openPage(chat(3));
    const before = (await feedbackSent()).length;
    await strip(page).getByRole("button", { name: "Fine" }).click();
    await expect.poll(() => page.getByText("Thanks for the feedback").count()).toBe(1);
    expect(await strip(page).count()).toBe(0);
    expect((await feedbackSent()).slice(before)).toEqual([expect.objectContaining({ scope: "session", rating: "fine" })]);
    expect((await feedbackSent()).slice(before)[0]).not.toHaveProperty("conversation");

    const other = await openPage(chat(3));
    await strip(other).getByRole("button", { name: "Good" }).click();
    const dialog = other.getByRole("dialog");
    await expect.poll(() => dialog.getByRole("heading").textContent()).toBe("Give positive feedback");
    expect(await dialog.locator("#" + (await dialog.getAttribute("aria-describedby"))).textContent()).toBe("Tell us how this chat went.");
  });
});

describe("screenshots", () => {
  it.each(["light", "dark"] as const)("of the bar, a pressed thumb, the form and the strip (%s)", async (colorScheme) => {
    mkdirSync(SCREENSHOT_DIR, { recursive: true });
    const page = await openPage(chat(3), { colorScheme });
    await bar(page, "a3").getByRole("button", { name: "Mark this response as good" }).click();
    const dialog = page.getByRole("dialog");
    await dialog.waitFor();
    await dialog.getByRole("button", { name: "Cancel" }).click();
    await dialog.waitFor({ state: "detached" });
    await page.mouse.move(1, 1);
    await page.waitForTimeout(500);
    await page.screenshot({ path: join(SCREENSHOT_DIR, `message-actions-${colorScheme}.png`) });
    expect(await bar(page, "a3").getByRole("button", { name: "Mark this response as good" }).getAttribute("aria-pressed")).toBe("true");
    await bar(page, "a3").getByRole("button", { name: "Mark this response as bad" }).click();
    await dialog.waitFor();
    await page.waitForTimeout(400);
    await page.screenshot({ path: join(SCREENSHOT_DIR, `feedback-form-${colorScheme}.png`) });
    expect(await dialog.getByRole("heading").textContent()).toBe("Give negative feedback");
  });
});
