// The home view in Chromium on fakes with a fixed clock: real clicks and typing through the quick actions,
// their forms, the connect-first path and the scheduling that asks for cloud sharing first.
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { setUpTestPage } from "./harness";

const testPage = setUpTestPage("home");

async function openHome(fixture: { consent?: boolean; hour?: number } = {}): Promise<Page> {
  const context = await testPage.context({ viewport: { width: 1200, height: 860 } });
  await context.addInitScript((data) => {
    (window as { __homeFixture?: object }).__homeFixture = data;
  }, fixture);
  const page = await context.newPage();
  await page.goto(testPage.address());
  await page.locator("[data-slot=home-view]").waitFor();
  return page;
}

const calls = (page: Page) => page.evaluate(() => (window as unknown as { __homeCalls: unknown[][] }).__homeCalls);
const cardIds = (page: Page) => page.locator("[data-shortcut]").evaluateAll((nodes) => nodes.map((n) => (n as HTMLElement).dataset.shortcut));

describe("the home view in Chromium", () => {
  it("greets by the clock, badges triage-inbox and sends the user to connect first", async () => {
    const page = await openHome({ hour: 17 });
    expect(await page.getByRole("heading", { level: 1 }).innerText()).toBe("Good evening, Ada");
    const triage = page.locator("[data-shortcut=triage-inbox]");
    expect(await triage.innerText()).toContain("Connect Gmail or Outlook");
    await triage.click();
    await page.getByText("Connect Gmail or Outlook first.").waitFor();
    expect(await calls(page)).toEqual([["openApps"]]);
    await page.context().close();
  });

  it("steps through the daily brief by keyboard and schedules it once sharing is allowed", async () => {
    const page = await openHome();
    await page.locator("[data-shortcut=daily-brief]").click();
    const dialog = page.getByRole("dialog");
    await dialog.getByText("Step 1 of 3").waitFor();
    await page.keyboard.type("Oslo");
    await page.keyboard.press("Enter");
    await dialog.getByText("Step 2 of 3").waitFor();
    await dialog.getByRole("button", { name: "Science" }).click();
    await dialog.getByRole("button", { name: "Next" }).click();
    await dialog.getByText("Optional. You can connect these later in Apps.").waitFor();
    await dialog.getByRole("button", { name: "Schedule my brief" }).click();
    await page.getByText("Scheduled: Send me a daily brief").waitFor();
    const seen = await calls(page);
    expect(seen.map((call) => call[0])).toEqual(["createTaskThread", "createTask", "openTasks"]);
    const task = seen[1][1] as { title: string; instruction: string; schedule: unknown };
    expect(task.title).toBe("Send me a daily brief");
    expect(task.instruction).toContain("The weather today in Oslo; use the weather tool. 4) News on Science;");
    expect(task.schedule).toEqual({ kind: "cron", expr: "0 8 * * 1-5", tz: "Europe/Oslo" });
    // The card moved to the front.
    expect((await cardIds(page))[0]).toBe("daily-brief");
    await page.context().close();
  });

  it("creates nothing when sharing is refused, and runs the other kinds", async () => {
    const page = await openHome({ consent: false });
    await page.getByRole("button", { name: "All shortcuts" }).click();
    await page.getByRole("dialog").getByRole("button", { name: "Weekly review" }).click();
    await page.getByText("Scheduled items run in the cloud, so they need your OK to share with cloud AI.").waitFor();
    await page.getByRole("button", { name: "All shortcuts" }).click();
    await page.getByRole("dialog").getByRole("button", { name: "Make an image" }).click();
    await page.keyboard.type("a fox in snow");
    await page.getByRole("dialog").getByRole("button", { name: "Go" }).click();
    await page.locator("[data-shortcut=plan-day]").click();
    expect(await page.getByRole("dialog").getByRole("button", { name: "Go" }).isDisabled()).toBe(true);
    await page.keyboard.type("gym at 6");
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => (window as unknown as { __homeCalls: unknown[][] }).__homeCalls.length >= 2);
    expect(await calls(page)).toEqual([
      ["generateImage", "a fox in snow"],
      ["send", "Plan my day. Use my calendar events and open tasks to build a time-blocked plan from now to the end of the day. gym at 6"],
    ]);
    expect(await cardIds(page)).toEqual(["plan-day", "make-image", "weekly-review", "daily-brief", "triage-inbox", "research-topic"]);
    await page.context().close();
  });
});
