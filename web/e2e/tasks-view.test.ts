// The Scheduled screen in Chromium against the cloud stand-in: every task and needs-you operation is a real
// call of the page's own clients, checked by what the backend then holds.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { Locator, Page } from "playwright-core";
import { startCloudStandIn, type CloudStandIn } from "@/sync/testing/cloud-standin";
import type { BackendClient } from "@/sync/backend-client";
import { setUpTestPage } from "./harness";

const testPage = setUpTestPage("tasks");

const EMAIL = "tasks@example.com";
const ZONE = "Europe/Berlin";

let cloud: CloudStandIn;
let client: BackendClient;
let token: string;

beforeAll(async () => {
  cloud = await startCloudStandIn({ origins: [testPage.origin] });
  const signed = await cloud.signIn(EMAIL);
  client = signed.client;
  token = (await signed.auth.getToken())!;
});

afterAll(async () => {
  await cloud?.stop();
});

beforeEach(async () => {
  for (const task of await client.query<{ _id: string }[]>("tasks:list", {})) await client.mutation("tasks:remove", { taskId: task._id });
  await cloud.control("/test/model/reset");
});

const BOT = { id: "prj_bot", name: "Scout", kind: "bot", instructions: "Look around.", useAccountMemory: false, createdAt: 1, updatedAt: 1 };
const CHAT = { id: "thr_chat", title: "Build chat", updatedAt: 1, messages: [] };

async function openScreen(options: { signedIn?: boolean; cloudUrl?: string; colorScheme?: "light" | "dark" } = {}): Promise<Page> {
  const context = await testPage.context({ viewport: { width: 1100, height: 900 }, timezoneId: ZONE, colorScheme: options.colorScheme ?? "light" });
  await context.addInitScript(
    (data) => {
      (window as { __tasksFixture?: object }).__tasksFixture = data.fixture;
      if (sessionStorage.getItem("seeded")) return;
      sessionStorage.setItem("seeded", "1");
      localStorage.setItem("vuri:settings", JSON.stringify({ cloudUrl: data.cloudUrl }));
      localStorage.setItem("vuri:projects", JSON.stringify([data.bot]));
      localStorage.setItem("vuri:threads", JSON.stringify([data.chat]));
      // The consent question is the user's; these tests answer it where it matters.
    },
    { fixture: { api: cloud.url, token, signedIn: options.signedIn ?? true }, cloudUrl: options.cloudUrl ?? `${cloud.url}/chat`, bot: BOT, chat: CHAT },
  );
  const page = await context.newPage();
  await page.goto(testPage.address());
  await page.getByRole("heading", { name: "Scheduled" }).waitFor();
  return page;
}

const button = (scope: Page | Locator, name: string) => scope.getByRole("button", { name, exact: true });
const toast = (page: Page, text: string) => page.locator("[data-sonner-toast]", { hasText: text });
const card = (page: Page, title: string) => page.locator("[data-slot=task-card]", { hasText: title });
const tasksList = () => client.query<Record<string, unknown>[]>("tasks:list", {});

async function makeTask(fields: Record<string, unknown> = {}) {
  const schedule = JSON.stringify({ kind: "cron", expr: "0 8 * * *", tz: ZONE });
  return client.mutation<string>("tasks:create", { threadId: CHAT.id, title: "Build check", instruction: "Check the build", schedule, ...fields });
}

describe("signed out", () => {
  it("with a cloud URL asks to sign in, and offers nothing to press", async () => {
    const page = await openScreen({ signedIn: false });
    await page.getByText("Sign in to schedule items.").waitFor();
    expect(await button(page, "Refresh").isDisabled()).toBe(true);
    expect(await button(page, "New task").isDisabled()).toBe(true);
    expect(await page.locator("[data-slot=task-card]").count()).toBe(0);
  });
});

describe("the task list", () => {
  it("filters by state, searches title and instruction, and says when nothing matches", async () => {
    await makeTask({ title: "Morning news", instruction: "Summarise the news" });
    const paused = await makeTask({ title: "Gym reminder", instruction: "Remind me to stretch" });
    await client.mutation("tasks:pause", { taskId: paused });
    const page = await openScreen();
    await card(page, "Morning news").waitFor();
    expect(await card(page, "Morning news").locator("[data-slot=task-when]").innerText()).toMatch(/^every day at 08:00 \(Europe\/Berlin\) · Next: /);
    expect(await card(page, "Gym reminder").locator("[data-slot=task-when]").innerText()).toMatch(/ · Paused$/);
    expect(await button(page, "All").getAttribute("aria-pressed")).toBe("true");

    await button(page, "Paused").click();
    expect(await page.locator("[data-slot=task-card]").allInnerTexts()).toEqual([expect.stringContaining("Gym reminder")]);
    await button(page, "Active").click();
    expect(await page.locator("[data-slot=task-card]").count()).toBe(1);
    await card(page, "Morning news").waitFor();

    await button(page, "All").click();
    const search = page.getByRole("textbox", { name: "Search tasks" });
    await search.fill("STRETCH");
    expect(await page.locator("[data-slot=task-card]").allInnerTexts()).toEqual([expect.stringContaining("Gym reminder")]);
    await search.fill("  zebra ");
    await page.getByText("No tasks match “zebra”.").waitFor();
    await search.press("Escape");
    expect(await search.inputValue()).toBe("");
    expect(await page.locator("[data-slot=task-card]").count()).toBe(2);

    await client.mutation("tasks:resume", { taskId: paused });
    await button(page, "Refresh").click();
    await button(page, "Paused").click();
    await page.getByText("No paused tasks.").waitFor();
  });

  it("shows a failed pass as an error and nothing scheduled when the list is empty", async () => {
    const page = await openScreen();
    await page.getByText("Nothing scheduled yet. Use “New task” to add one.").waitFor();
    // The colours are read the moment the error is drawn: a pass started by a focus event may take the fault
    // before the click's, and the click's pass then clears the error again within a few milliseconds.
    await page.evaluate(() => {
      const seen = window as unknown as { errorColors?: { error: string; heading: string } };
      const look = () => {
        const error = [...document.querySelectorAll("[data-slot=tasks-view] *")].find(
          (node) => node.childElementCount === 0 && node.textContent === "The cloud is resting.",
        );
        const heading = [...document.querySelectorAll("h1, h2, h3, [role=heading]")].find((node) => node.textContent === "Scheduled");
        if (!error || !heading || seen.errorColors) return;
        seen.errorColors = { error: getComputedStyle(error).color, heading: getComputedStyle(heading).color };
        observer.disconnect();
      };
      const observer = new MutationObserver(look);
      observer.observe(document.body, { subtree: true, childList: true, characterData: true });
    });
    await cloud.control("/test/fail-next", { path: "tasks:list", message: "The cloud is resting." });
    await button(page, "Refresh").click();
    const colors = await page
      .waitForFunction(() => (window as unknown as { errorColors?: { error: string; heading: string } }).errorColors)
      .then((handle) => handle.jsonValue());
    expect(colors && colors.error).not.toBe(colors && colors.heading);
    expect(colors?.error).toBeTruthy();
  });
});

describe("New task", () => {
  async function fillForm(page: Page, title: string) {
    await button(page, "New task").click();
    const dialog = page.getByRole("dialog", { name: "New task" });
    await dialog.waitFor();
    expect(await dialog.getByLabel("Title").evaluate((node) => node === document.activeElement)).toBe(true);
    await dialog.getByLabel("Title").fill(title);
    await dialog.getByLabel("What should the assistant do?").fill("  Check the build  ");
    return dialog;
  }

  it("asks for consent, and stores the daily cron in the device's zone once it is given", async () => {
    const page = await openScreen();
    const dialog = await fillForm(page, "Build check");
    await dialog.getByLabel("Time").fill("07:30");
    await button(dialog, "Schedule").click();
    await page.getByRole("dialog", { name: /cloud AI/i }).waitFor();
    await button(page, "Not now").click();
    await toast(page, "Scheduled items run in the cloud, so they need your OK to share with cloud AI.").waitFor();
    expect(await tasksList()).toEqual([]);

    await button(dialog, "Schedule").click();
    await button(page, "Allow").click();
    await toast(page, "Scheduled: Build check").waitFor();
    await dialog.waitFor({ state: "detached" });
    const [task] = await tasksList();
    expect(task).toMatchObject({ title: "Build check", instruction: "Check the build", schedule: JSON.stringify({ kind: "cron", expr: "30 7 * * *", tz: ZONE }) });
    // The task's chat was made on this device.
    await card(page, "Build check").waitFor();
    expect(await button(card(page, "Build check"), "Open chat").isDisabled()).toBe(false);
  });

  it("refuses a once time that has passed and stays open", async () => {
    const page = await openScreen();
    const dialog = await fillForm(page, "Too late");
    await dialog.getByRole("combobox", { name: "Repeats" }).click();
    await page.getByRole("option", { name: "Once" }).click();
    const today = await page.evaluate(() => {
      const now = new Date();
      return `${now.getFullYear()}-${String(now.getMonth() + 1).padStart(2, "0")}-${String(now.getDate()).padStart(2, "0")}`;
    });
    await dialog.getByLabel("Date").fill(today);
    await dialog.getByLabel("Time").fill("00:00");
    await button(dialog, "Schedule").click();
    await toast(page, "Pick a time in the future.").waitFor();
    expect(await dialog.isVisible()).toBe(true);
    expect(await tasksList()).toEqual([]);
  });

  it("runs a weekly task on Mondays by default, and sends a bot's cloud copy when asked", async () => {
    const page = await openScreen();
    const dialog = await fillForm(page, "Scout weekly");
    await dialog.getByRole("combobox", { name: "Run as" }).click();
    await page.getByRole("option", { name: "Scout (runs on this computer or your phone)" }).click();
    await dialog.getByText("Otherwise a bot's instructions stay on your devices").waitFor();
    await dialog.getByLabel(/Also run when my devices are off/).click();
    await dialog.getByLabel("Share this bot's memory (what it has remembered)").click();
    await dialog.getByRole("combobox", { name: "Repeats" }).click();
    await page.getByRole("option", { name: "Every week" }).click();
    expect(await dialog.getByRole("combobox", { name: "On" }).innerText()).toBe("Monday");
    await button(dialog, "Schedule").click();
    await button(page, "Allow").click();
    await toast(page, "Scheduled: Scout weekly").waitFor();
    const [task] = await tasksList();
    expect(task).toMatchObject({ botId: BOT.id, botName: "Scout", botMemory: true, botFiles: false, schedule: JSON.stringify({ kind: "cron", expr: "0 8 * * 1", tz: ZONE }) });
    await card(page, "Scout weekly").getByText("Scout · cloud copy").waitFor();
  });
});

describe("task operations", () => {
  it("Run now shows its toast and holds every button while it runs", async () => {
    await makeTask();
    const page = await openScreen();
    await card(page, "Build check").waitFor();
    let release: () => void = () => {};
    const held = new Promise<void>((resolve) => (release = resolve));
    await page.route(`${cloud.url}/api/mutation`, async (route) => {
      if (JSON.parse(route.request().postData() ?? "{}").path === "tasks:runNow") await held;
      await route.continue();
    });
    await button(page, "Run now").click();
    await expect.poll(() => button(page, "Delete").isDisabled()).toBe(true);
    for (const name of ["Open chat", "Run now", "Pause", "History", "New task", "Refresh"]) expect([name, await button(page, name).isDisabled()]).toEqual([name, true]);
    release();
    await toast(page, "Running within a minute").waitFor();
    await expect.poll(() => button(page, "Delete").isDisabled()).toBe(false);
    // The cloud run's output lands in the task's chat on the next pass.
    await expect.poll(async () => (await client.query<{ status: string }[]>("tasks:listRuns", { taskId: (await tasksList())[0]!._id })).map((r) => r.status)).toEqual(["delivered"]);
  });

  it("pauses and resumes, switches a bot between devices and the cloud, refreshes its copy and deletes", async () => {
    await makeTask({ title: "Scout check", botId: BOT.id });
    const page = await openScreen();
    const scout = card(page, "Scout check");
    await button(scout, "Pause").click();
    await scout.getByText("Paused", { exact: true }).waitFor();
    expect((await tasksList())[0]).toMatchObject({ enabled: false });
    await button(scout, "Resume").click();
    await button(scout, "Pause").waitFor();

    await button(scout, "Run in the cloud").click();
    const ask = page.getByRole("dialog", { name: "Run Scout in the cloud?" });
    await ask.getByLabel("Also share this bot's files (newest first, up to about 20,000 characters)").click();
    await button(ask, "Run in the cloud").click();
    await toast(page, "Now runs in the cloud").waitFor();
    await ask.waitFor({ state: "detached" });
    expect((await tasksList())[0]).toMatchObject({ botName: "Scout", botMemory: false, botFiles: true });

    await button(scout, "Refresh cloud copy").click();
    await toast(page, "Cloud copy refreshed").waitFor();
    await button(scout, "Run on devices only").click();
    await toast(page, "Now runs on your devices only").waitFor();
    expect((await tasksList())[0]!.botName).toBeUndefined();

    await button(scout, "Delete").click();
    await toast(page, "Task deleted").waitFor();
    expect(await tasksList()).toEqual([]);
  });

  it("shows the history with its colours", async () => {
    const taskId = await makeTask();
    await cloud.control("/test/model", { replies: [{ error: "The model is out." }] });
    await client.mutation("tasks:runNow", { taskId });
    await cloud.control("/test/tasks/review", { email: EMAIL, taskId, drafts: [{ tool: "gmail_send", input: { to: "a@b.c" }, summary: "Send the digest" }] });
    const page = await openScreen();
    await button(page, "History").click();
    const rows = page.locator("[data-slot=task-history] li");
    await expect.poll(() => rows.count()).toBe(2);
    expect(await rows.allInnerTexts()).toEqual([expect.stringMatching(/ · Needs your review$/), expect.stringMatching(/ · Failed: The model is out\.$/)]);
    const colours = await rows.evaluateAll((items) => items.map((item) => getComputedStyle(item).color));
    expect(new Set(colours).size).toBe(2);
    await button(page, "History").click();
    expect(await rows.count()).toBe(0);
  });
});

describe("Needs you", () => {
  it("shows review cards without Always allow, reports a draft not run, and discards a denied one", async () => {
    const taskId = await makeTask();
    await cloud.control("/test/tasks/review", {
      email: EMAIL,
      taskId,
      drafts: [
        { tool: "gmail_send", input: { to: "a@b.c" }, summary: "Send the digest" },
        { tool: "gmail_send", input: { to: "d@e.f" }, summary: "Send the reminder" },
      ],
    });
    const page = await openScreen();
    const section = page.getByRole("region", { name: "Needs you" });
    await section.waitFor();
    const cards = section.locator("[data-slot=approval-card]");
    await expect.poll(() => cards.count()).toBe(2);
    expect(await section.getByRole("button", { name: /Always allow/ }).count()).toBe(0);
    await cards.filter({ hasText: "Send the digest" }).getByRole("button", { name: "Allow once" }).click();
    await toast(page, "This draft was not run. Refresh to check its status.").waitFor();
    await expect.poll(() => cards.count()).toBe(1);
    await cards.getByRole("button", { name: "Deny" }).click();
    await toast(page, "Draft discarded").waitFor();
    await section.waitFor({ state: "detached" });
  });

  it("shows a device run waiting for approval, and a failed run with Try again and Dismiss", async () => {
    const botTask = await makeTask({ title: "Scout check", botId: BOT.id });
    await client.mutation("tasks:runNow", { taskId: botTask });
    const { runId } = (await client.mutation<{ runId: string }>("tasks:claimDeviceRun", { taskId: botTask }))!;
    await client.mutation("tasks:deviceRunWaiting", { runId, summary: "Send an email to sam@example.com", device: "iPhone" });
    const failing = await makeTask({ title: "News digest" });
    await cloud.control("/test/model", { replies: [{ error: "The model is out." }] });
    await client.mutation("tasks:runNow", { taskId: failing });

    const page = await openScreen();
    const section = page.getByRole("region", { name: "Needs you" });
    await section.getByText("Waiting for your approval: Send an email to sam@example.com").waitFor();
    await section.getByText("Decide it in its chat on your iPhone.").waitFor();
    const failed = section.locator("[data-slot=needs-you-item][data-kind=failed]");
    await failed.getByText("The model is out.").waitFor();

    await button(failed, "Try again").click();
    await toast(page, "Running within a minute").waitFor();
    await expect.poll(() => failed.count()).toBe(0);

    await cloud.control("/test/model", { replies: [{ error: "Still out." }] });
    await client.mutation("tasks:runNow", { taskId: failing });
    await button(page, "Refresh").click();
    await failed.getByText("Still out.").waitFor();
    await button(failed, "Dismiss").click();
    await expect.poll(() => failed.count()).toBe(0);
    await button(section.locator("[data-slot=needs-you-item]").first(), "Open chat").click();
    expect(await page.evaluate(() => (window as { __openedChats?: string[] }).__openedChats)).toEqual([CHAT.id]);
  });
});
