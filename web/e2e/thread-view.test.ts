// The thread view in Chromium on a real controller and the chat server stand-in: the approval, question
// and plan cards, tool steps and sources, the queue, the cloud offer and editing across chats.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { Browser, BrowserContext, Page } from "playwright-core";
import AxeBuilder from "@axe-core/playwright";
import { approvalDetailRows } from "@/engine/tools/approval-summaries";
import { startLlama, type LlamaStandIn } from "@/engine/testing/llama-stand-in";
import { launchChromium, serveStatic, type StaticSite } from "./harness";
import { buildTestPage } from "./pages/build-pages";

const SCREENSHOT_DIR = process.env.MORVO_SCREENSHOT_DIR ?? fileURLToPath(new URL("../../reports/screenshots/", import.meta.url));

let llama: LlamaStandIn;
let site: StaticSite;
let browser: Browser;
let pagePath: string;
let removePage: () => void = () => {};
const contexts: BrowserContext[] = [];

beforeAll(async () => {
  const built = await buildTestPage("thread");
  pagePath = built.path;
  removePage = built.remove;
  site = await serveStatic(built.dir);
  // The stand-in answers cross-origin requests only for the page's origin.
  process.env.STANDIN_ALLOWED_ORIGINS = new URL(site.url).origin;
  [llama, browser] = await Promise.all([startLlama(), launchChromium()]);
});

afterAll(async () => {
  await browser?.close();
  await Promise.all([llama?.stop(), site?.close()]);
  removePage();
});

beforeEach(async () => {
  while (contexts.length > 0) await contexts.pop()!.close();
});

const HOUSEKEEPING = [
  { match: { system: "Write a short title" }, times: "always", text: "{}" },
  { match: { system: "long-term memory" }, times: "always", text: "{}" },
];

const script = (replies: object[]) => llama.script([...HOUSEKEEPING, ...replies]);

async function openThreadPage(options: { memory?: number; colorScheme?: "light" | "dark" } = {}): Promise<Page> {
  const context = await browser.newContext({ colorScheme: options.colorScheme ?? "light", viewport: { width: 1100, height: 900 } });
  contexts.push(context);
  const page = await context.newPage();
  const query = new URLSearchParams({ llama: llama.baseUrl, memory: String(options.memory ?? 16) });
  await page.goto(`${site.url}${pagePath}?${query}`);
  await page.getByRole("textbox", { name: "Message" }).waitFor();
  return page;
}

async function send(page: Page, text: string) {
  const field = page.getByRole("textbox", { name: "Message" });
  await field.fill(text);
  await field.press("Enter");
}

/** The reply has ended: the send button is back. */
const idle = (page: Page) => page.getByRole("button", { name: "Submit" }).waitFor();

const recorded = (page: Page) =>
  page.evaluate(() => (window as unknown as { __recorded(): { notes: unknown[]; mail: unknown[] } }).__recorded());

const toolResults = async () =>
  (await llama.chatRequests())
    .flatMap((request) => request.messages)
    .filter((message: { role: string }) => message.role === "tool")
    .map((message: { content: unknown }) => (typeof message.content === "string" ? message.content : JSON.stringify(message.content)));

const noteCall = (text: string) => ({
  match: { lastRole: "user", user: text },
  toolCalls: [{ name: "apple_notes_create", input: { title: "Shopping", body: "milk" } }],
});
const afterTool = (text: string) => ({ match: { lastRole: "tool" }, text });

describe("the approval card", () => {
  const card = (page: Page) => page.getByRole("alertdialog", { name: "Approval needed" });
  const choices = (page: Page) => card(page).getByRole("button").allTextContents();

  it("runs a write tool once after “Allow once”, with its details shown", async () => {
    await script([noteCall("note milk"), afterTool("Saved your note.")]);
    const page = await openThreadPage();
    await send(page, "note milk");
    await card(page).waitFor();
    expect(await choices(page)).toEqual(["Allow once", "Always allow", "Deny"]);
    await expect.poll(() => card(page).getByText("Nothing happens unless you allow it.").isVisible()).toBe(true);
    const rows = approvalDetailRows("apple_notes_create", { title: "Shopping", body: "milk" });
    expect(await card(page).locator("dt").allTextContents()).toEqual(rows.map((row) => row.label));
    expect(await card(page).locator("dd").allTextContents()).toEqual(["Shopping", "milk"]);
    expect((await recorded(page)).notes).toEqual([]);
    await card(page).getByRole("button", { name: "Allow once" }).click();
    await page.getByText("Saved your note.").waitFor();
    await idle(page);
    expect((await recorded(page)).notes).toEqual([{ title: "Shopping", body: "milk" }]);
    expect(await card(page).count()).toBe(0);
  });

  it("asks no more after “Always allow”: the next call runs without a card", async () => {
    await script([noteCall("first"), afterTool("First saved."), noteCall("second"), afterTool("Second saved.")]);
    const page = await openThreadPage();
    await send(page, "first");
    await card(page).getByRole("button", { name: "Always allow" }).click();
    await page.getByText("First saved.").waitFor();
    await idle(page);
    await send(page, "second");
    await page.getByText("Second saved.").waitFor();
    await idle(page);
    expect((await recorded(page)).notes).toHaveLength(2);
    expect(await card(page).count()).toBe(0);
  });

  it("runs nothing after “Deny”, and the reply goes on", async () => {
    await script([noteCall("note milk"), afterTool("I did not save it.")]);
    const page = await openThreadPage();
    await send(page, "note milk");
    await card(page).getByRole("button", { name: "Deny" }).click();
    await page.getByText("I did not save it.").waitFor();
    await idle(page);
    expect((await recorded(page)).notes).toEqual([]);
  });

  it("offers no “always” for a destructive tool", async () => {
    await script([
      { match: { lastRole: "user" }, toolCalls: [{ name: "apple_mail_send", input: { to: ["ana@example.com"], subject: "Hi", body: "Hello" } }] },
      afterTool("Sent."),
    ]);
    const page = await openThreadPage();
    await send(page, "mail Ana");
    await card(page).waitFor();
    expect(await choices(page)).toEqual(["Allow once", "Deny"]);
    await card(page).getByRole("button", { name: "Allow once" }).click();
    await page.getByText("Sent.").waitFor();
    expect((await recorded(page)).mail).toEqual([{ to: ["ana@example.com"], subject: "Hi", body: "Hello" }]);
  });
});
