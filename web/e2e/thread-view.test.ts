// The thread view in Chromium on a real controller and the chat server stand-in: the approval, question
// and plan cards, tool steps and sources, the queue, the cloud offer and editing across chats.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import AxeBuilder from "@axe-core/playwright";
import { approvalDetailRows } from "@/engine/tools/approval-summaries";
import { startLlama, type LlamaStandIn } from "@/engine/testing/llama-stand-in";
import { setUpTestPage } from "./harness";

const testPage = setUpTestPage("thread");

const SCREENSHOT_DIR = process.env.MORVO_SCREENSHOT_DIR ?? fileURLToPath(new URL("../../reports/screenshots/", import.meta.url));

let llama: LlamaStandIn;

beforeAll(async () => {
  // The stand-in answers cross-origin requests only for the page's origin.
  process.env.STANDIN_ALLOWED_ORIGINS = testPage.origin;
  llama = await startLlama();
});

afterAll(async () => {
  await llama?.stop();
});

const HOUSEKEEPING = [
  { match: { system: "Write a short title" }, times: "always", text: "{}" },
  { match: { system: "long-term memory" }, times: "always", text: "{}" },
];

const script = (replies: object[]) => llama.script([...HOUSEKEEPING, ...replies]);

async function openThreadPage(options: { memory?: number; colorScheme?: "light" | "dark" } = {}): Promise<Page> {
  const context = await testPage.context({ colorScheme: options.colorScheme ?? "light", viewport: { width: 1100, height: 900 } });
  const page = await context.newPage();
  const query = new URLSearchParams({ llama: llama.baseUrl, memory: String(options.memory ?? 16) });
  await page.goto(testPage.address(query));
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

describe("the question card", () => {
  const trip = [
    { question: "Which city?", options: [{ label: "Porto", description: "In the north" }, { label: "Lisbon" }] },
    { question: "When?", options: [{ label: "Spring" }, { label: "Summer" }] },
    { question: "What to do?", multiSelect: true, options: [{ label: "Museums" }, { label: "Beaches" }] },
  ];
  const single = [{ question: "Which city?", options: [{ label: "Porto" }, { label: "Lisbon" }] }];
  const card = (page: Page) => page.getByRole("dialog", { name: "The assistant has a question" });

  it.each([
    {
      name: "Ctrl+Enter on the first of three answers it and leaves the other two unanswered",
      questions: trip,
      act: async (page: Page) => {
        expect(await card(page).getByText("1 of 3").isVisible()).toBe(true);
        expect(await card(page).getByRole("button", { name: "Previous question" }).isDisabled()).toBe(true);
        await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("Porto");
        await card(page).getByRole("radio", { name: "Lisbon" }).click();
        await page.keyboard.press("Control+Enter");
      },
      result: '[{"selected":["Lisbon"]},null,null]',
    },
    {
      name: "Skip answers nothing at all",
      questions: trip,
      act: (page: Page) => card(page).getByRole("button", { name: "Skip" }).click(),
      result: "null",
    },
    {
      name: "typing in “Other” after choosing an option leaves only the typed answer",
      questions: single,
      act: async (page: Page) => {
        expect(await card(page).getByRole("button", { name: "Next question" }).count()).toBe(0);
        await card(page).getByRole("radio", { name: "Porto" }).click();
        await card(page).getByRole("button", { name: "Other", exact: true }).click();
        await card(page).getByRole("textbox", { name: "Other answer" }).fill("  Braga ");
        expect(await card(page).getByRole("radio", { name: "Porto" }).getAttribute("aria-checked")).toBe("false");
        await card(page).getByRole("button", { name: /^Submit/ }).click();
      },
      result: '[{"selected":[],"other":"Braga"}]',
    },
    {
      name: "Submit with nothing chosen answers one empty place",
      questions: single,
      act: (page: Page) => card(page).getByRole("button", { name: /^Submit/ }).click(),
      result: "[null]",
    },
  ])("$name", async ({ questions, act, result }) => {
    await script([
      { match: { lastRole: "user" }, toolCalls: [{ name: "ask_user", input: { questions } }] },
      afterTool("Thanks, noted."),
    ]);
    const page = await openThreadPage();
    await send(page, "Plan a trip");
    await card(page).waitFor();
    expect(await page.getByText("Waiting for your answer…").isVisible()).toBe(true);
    await act(page);
    await page.getByText("Thanks, noted.").waitFor();
    await idle(page);
    expect(await card(page).count()).toBe(0);
    expect(await toolResults()).toEqual([result]);
  });
});

const PLAN = {
  name: "update_plan",
  input: {
    items: [
      { content: "Find flights", status: "completed" },
      { content: "Book a hotel", status: "in_progress" },
      { content: "Pack", status: "pending" },
    ],
  },
};
const HOLD = { name: "get_current_time", input: {} };

/** Stops the reply while the held tool runs, then lets the tool answer, which the stopped turn ignores. */
async function stopHeldReply(page: Page) {
  await page.getByRole("button", { name: "Stop" }).click();
  await page.evaluate(() => (window as unknown as { __release(): void }).__release());
  await idle(page);
}

describe("a reply's plan, steps and sources", () => {
  it("shows the plan working while live, and stopped once the reply is stopped", async () => {
    await script([
      { match: { lastRole: "user" }, toolCalls: [PLAN] },
      { match: { lastRole: "tool" }, toolCalls: [HOLD] },
    ]);
    const page = await openThreadPage();
    await send(page, "Plan my trip");
    const plan = page.locator('[data-slot="plan"]');
    await plan.getByRole("img", { name: "In progress" }).waitFor();
    expect(await plan.locator('[data-slot="plan-title"]').textContent()).toBe("Plan · 1 of 3 done");
    expect(await plan.locator('[data-slot="shimmer"]').count()).toBe(1);
    expect(await plan.getByRole("img").evaluateAll((icons) => icons.map((icon) => icon.getAttribute("aria-label")))).toEqual([
      "Done",
      "In progress",
      "Pending",
    ]);
    await stopHeldReply(page);
    expect(await plan.getByRole("img").evaluateAll((icons) => icons.map((icon) => icon.getAttribute("aria-label")))).toEqual([
      "Done",
      "Stopped",
      "Pending",
    ]);
    expect(await plan.locator('[data-slot="shimmer"]').count()).toBe(0);
    await plan.getByRole("button", { name: "Toggle plan" }).click();
    await expect.poll(() => plan.getByText("Book a hotel").isVisible()).toBe(false);
  });

  it("lists steps with their durations, a stopped step and a cut output, and the sources only after the end", async () => {
    await script([
      { match: { lastRole: "user" }, toolCalls: [{ name: "web_search", input: { objective: "take 300ms" } }] },
      { match: { lastRole: "tool" }, toolCalls: [{ name: "web_search", input: { objective: "take 2500ms" } }] },
      { match: { lastRole: "tool" }, toolCalls: [{ name: "web_fetch", input: { urls: ["https://example.net/page"] } }] },
      { match: { lastRole: "tool" }, toolCalls: [HOLD] },
    ]);
    const page = await openThreadPage();
    await send(page, "Research this");
    const steps = page.locator('[data-slot="steps-trigger"]');
    await steps.getByText("View live output").waitFor();
    await expect.poll(() => steps.textContent()).toContain("Searched the web 2 times, then 2 more steps");
    expect(await page.getByText(/^Used \d+ sources?$/).count()).toBe(0);
    await stopHeldReply(page);
    expect(await steps.textContent()).toBe("Searched the web 2 times, then 2 more stepsView output");
    await steps.click();
    const rows = page.locator('[data-slot="tool-step"] > button');
    expect(await rows.allTextContents()).toEqual([
      "Searched the webtake 300ms1s",
      "Searched the webtake 2500ms3s",
      "Read a pageexample.net1s",
      "Checked the time (stopped)",
    ]);
    expect(await rows.nth(3).isDisabled()).toBe(true);
    await rows.nth(2).click();
    expect(await page.locator('[data-slot="tool-step"] pre').textContent()).toBe(`${"x".repeat(4000)}…`);

    await page.getByText("Used 3 sources").click();
    const links = page.locator('[data-slot="source"]');
    expect(await links.evaluateAll((all) => all.map((a) => [a.getAttribute("href"), a.getAttribute("target"), a.getAttribute("rel"), a.textContent]))).toEqual([
      ["https://www.example.com/guide", "_blank", "noreferrer", "Example guideexample.com"],
      ["https://docs.example.org/reference", "_blank", "noreferrer", "Referencedocs.example.org"],
      ["https://example.net/page", "_blank", "noreferrer", "example.netexample.net"],
    ]);
  });
  it("says in the folded line and the step that a call of a tool this chat doesn't offer didn't go through", async () => {
    await script([
      { match: { lastRole: "user" }, toolCalls: [{ name: "gmail_send_message", input: { to: "ann@example.com", subject: "Hi", body: "Hello" } }] },
      afterTool("I can't send mail from here."),
    ]);
    const page = await openThreadPage();
    await send(page, "Mail Ann");
    await page.getByText("I can't send mail from here.").waitFor();
    await idle(page);
    const steps = page.locator('[data-slot="steps-trigger"]');
    expect(await steps.textContent()).toBe("Sent an email (didn't go through)View output");
    await steps.click();
    expect(await page.locator('[data-slot="tool-step"] > button').allTextContents()).toEqual(["Sent an email (didn't go through)ann@example.com1s"]);
  });

  it("says in the folded line that a step the reply ended without was stopped", async () => {
    await script([{ match: { lastRole: "user" }, toolCalls: [HOLD] }]);
    const page = await openThreadPage();
    await send(page, "What time is it?");
    const steps = page.locator('[data-slot="steps-trigger"]');
    await steps.getByText("View live output").waitFor();
    await stopHeldReply(page);
    expect(await steps.textContent()).toBe("Checked the time (stopped)View output");
  });
});

describe("a reply that ended empty", () => {
  it.each(["light", "dark"] as const)("reads as stopped, not as thinking, once stopped before any word (%s)", async (colorScheme) => {
    await script([{ match: { lastRole: "user", user: "Take your time" }, delayMs: 60_000, text: "Too late." }]);
    const page = await openThreadPage({ colorScheme });
    await send(page, "Take your time");
    await page.getByText("Thinking…").waitFor();
    await page.getByRole("button", { name: "Stop" }).click();
    await idle(page);
    const reply = page.locator('[data-slot="message"][data-role="assistant"]');
    await reply.getByText("Stopped.").waitFor();
    expect(await page.getByText("Thinking…").count()).toBe(0);
    mkdirSync(SCREENSHOT_DIR, { recursive: true });
    await page.screenshot({ path: join(SCREENSHOT_DIR, `thread-stopped-empty-${colorScheme}.png`) });
  });
});

describe("the queue", () => {
  it("edits and removes queued messages, and sends what is left after the reply", async () => {
    await script([
      { match: { lastRole: "user", user: "Start" }, text: "Working on it. ", toolCalls: [HOLD] },
      afterTool("Finished."),
      { match: "first queued", text: "Answered the queued one." },
    ]);
    const page = await openThreadPage();
    await send(page, "Start");
    await page.getByRole("button", { name: "Stop" }).waitFor();
    const field = page.getByRole("textbox", { name: "Message" });
    expect(await field.getAttribute("placeholder")).toBe("Ctrl↵ to queue for later");
    for (const text of ["first queued", "second queued"]) {
      await field.fill(text);
      await field.press("Control+Enter");
    }
    const panel = page.locator('[data-slot="queue-panel"]');
    await panel.getByText("2 queued messages").waitFor();
    expect(await field.inputValue()).toBe("");
    await panel.getByRole("button", { name: "Edit queued message" }).first().click();
    await panel.getByText("1 queued message").waitFor();
    expect(await field.inputValue()).toBe("first queued");
    await panel.getByRole("button", { name: "Remove queued message" }).click();
    await panel.waitFor({ state: "detached" });
    await field.press("Control+Enter");
    await panel.getByText("Sends when the reply finishes").waitFor();

    await page.evaluate(() => (window as unknown as { __release(): void }).__release());
    await page.getByText("Answered the queued one.").waitFor();
    await idle(page);
    const users = (await llama.chatRequests()).map((request) => JSON.stringify(request.messages.at(-1)));
    expect(users.some((text) => text.includes("second queued"))).toBe(false);
    expect(await page.locator('[data-slot="user-bubble"]').allTextContents()).toEqual(["Start", "first queued"]);
  });
});

const activeThread = (page: Page) =>
  page.evaluate(() => {
    const active = (window as unknown as { __vuri: { getView(): { active: { id: string; cloud?: string } | null } } }).__vuri.getView().active;
    return active ? { id: active.id, cloud: active.cloud ?? null } : null;
  });

describe("the cloud offer on a 12 GB Mac", () => {
  const offer = (page: Page) => page.locator('[data-slot="cloud-offer-card"]');
  const consent = (page: Page) => page.getByRole("dialog", { name: "Share with cloud AI?" });

  async function chatOnSmallMac() {
    await script([{ match: "hello", times: "always", text: "Hi there." }]);
    const page = await openThreadPage({ memory: 12 });
    await send(page, "hello");
    await page.getByText("Hi there.").waitFor();
    await idle(page);
    await offer(page).getByText("This request may need more than the on-device model can do.").waitFor();
    return page;
  }

  it("stays until the user consents to the cloud, then records the choice and goes", async () => {
    const page = await chatOnSmallMac();
    await offer(page).getByRole("button", { name: "Use cloud for this chat" }).click();
    await consent(page).getByRole("button", { name: "Not now" }).click();
    await consent(page).waitFor({ state: "detached" });
    expect((await activeThread(page))?.cloud).toBeNull();
    expect(await offer(page).isVisible()).toBe(true);

    await offer(page).getByRole("button", { name: "Use cloud for this chat" }).click();
    await consent(page).getByRole("button", { name: "Allow" }).click();
    await offer(page).waitFor({ state: "detached" });
    expect((await activeThread(page))?.cloud).toBe("cloud");
  });

  it("records “Stay local” without asking, and goes", async () => {
    const page = await chatOnSmallMac();
    await offer(page).getByRole("button", { name: "Stay local" }).click();
    await offer(page).waitFor({ state: "detached" });
    expect(await consent(page).count()).toBe(0);
    expect((await activeThread(page))?.cloud).toBe("local");
  });
});

describe("an edit left in one chat", () => {
  it("does not replace messages of the chat that is active when the user sends", async () => {
    await script([
      { match: "alpha one", times: "always", text: "Alpha answered." },
      { match: "beta one", text: "Beta answered." },
    ]);
    const page = await openThreadPage();
    const threadTexts = (id: string) =>
      page.evaluate(
        (threadId) =>
          (window as unknown as { __vuri: { getView(): { threads: { id: string; messages: { text: string }[] }[] } } }).__vuri
            .getView()
            .threads.find((t) => t.id === threadId)!
            .messages.map((m) => m.text),
        id,
      );
    const steer = (action: "newChat" | "setActiveId", id?: string) =>
      page.evaluate(
        ([name, threadId]) => {
          const vuri = (window as unknown as { __vuri: Record<string, (id?: string | null) => void> }).__vuri;
          if (name === "newChat") vuri.newChat();
          else vuri.setActiveId(threadId ?? null);
        },
        [action, id] as const,
      );
    const field = page.getByRole("textbox", { name: "Message" });

    await send(page, "alpha one");
    await page.getByText("Alpha answered.").waitFor();
    await idle(page);
    const alpha = (await activeThread(page))!.id;
    await steer("newChat");
    await send(page, "beta one");
    await page.getByText("Beta answered.").waitFor();
    await idle(page);
    const beta = (await activeThread(page))!.id;

    await steer("setActiveId", alpha);
    await page.getByRole("button", { name: "Edit this message" }).click();
    expect(await field.inputValue()).toBe("alpha one");
    expect(await field.getAttribute("placeholder")).toBe("Edit your message…");
    await steer("setActiveId", beta);
    await expect.poll(() => field.getAttribute("placeholder")).toBe("Message Morvo AI");
    expect(await field.inputValue()).toBe("alpha one");
    await field.press("Enter");
    await page.getByText("Alpha answered.").waitFor();
    await idle(page);

    expect(await threadTexts(beta)).toEqual(["beta one", "Beta answered.", "alpha one", "Alpha answered."]);
    expect(await threadTexts(alpha)).toEqual(["alpha one", "Alpha answered."]);
  });
});

describe("where the focus goes and what stays in view", () => {
  const focusedName = (page: Page) => page.evaluate(() => document.activeElement?.getAttribute("aria-label") ?? document.activeElement?.tagName ?? null);
  /** How far the element's bottom lies below the visible part of the messages (0 or less: in view). */
  const hiddenBelow = (page: Page, selector: string) =>
    page.evaluate((target) => {
      const element = [...document.querySelectorAll(target)].at(-1)!;
      const area = document.querySelector('[data-slot="thread-scroll"]')!;
      return Math.round(element.getBoundingClientRect().bottom - area.getBoundingClientRect().bottom);
    }, selector);

  it("keeps the chat's end in view beside an approval card, gives the message box the focus once it is answered, and passes axe", async () => {
    const filler = Array.from({ length: 30 }, (_, i) => `Line ${i + 1} of a long answer.`).join("\n\n");
    await script([{ match: { user: "long" }, text: filler }, { ...noteCall("note milk"), text: "I'll save it." }, afterTool("Done: saved.")]);
    const context = await testPage.context({ colorScheme: "light", viewport: { width: 1000, height: 640 } });
    const page = await context.newPage();
    await page.goto(testPage.address(new URLSearchParams({ llama: llama.baseUrl, memory: "16" })));
    await send(page, "long");
    await page.getByText("Line 30 of a long answer.").waitFor();
    await idle(page);
    await send(page, "note milk");
    const card = page.getByRole("alertdialog", { name: "Approval needed" });
    await card.waitFor();
    await expect.poll(() => hiddenBelow(page, '[data-slot="message"][data-role="assistant"]')).toBeLessThanOrEqual(0);
    const results = await new AxeBuilder({ page }).include('[data-slot="thread-view"]').analyze();
    expect(results.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(" ")).join(", ")}`)).toEqual([]);
    await card.getByRole("button", { name: "Allow once" }).click();
    await expect.poll(() => focusedName(page)).toBe("Message");
    await page.getByText("Done: saved.").waitFor();
    await idle(page);
    // The text after the step is a paragraph of its own; what is stored is the text as it streamed.
    const last = page.locator('[data-slot="message"][data-role="assistant"]').last();
    expect(await last.locator("[data-reply-scope] p").allTextContents()).toEqual(["I'll save it.", "Done: saved."]);
    const stored = await page.evaluate(
      () => (window as unknown as { __vuri: { getView(): { active: { messages: { text: string }[] } | null } } }).__vuri.getView().active!.messages.at(-1)!.text,
    );
    expect(stored).toBe("I'll save it.Done: saved.");
    // The finished reply ends above the composer, not under it.
    await expect.poll(() => hiddenBelow(page, '[data-slot="message"][data-role="assistant"]')).toBeLessThanOrEqual(0);
  });

  it.each(["light", "dark"] as const)(
    "keeps the failed message in view above the notice when the window shrinks to its smallest (%s)",
    async (colorScheme) => {
      const filler = Array.from({ length: 30 }, (_, i) => `Line ${i + 1} of a long answer.`).join("\n\n");
      const refusal = "the request (9000 tokens) exceeds the available context size (8192 tokens), try increasing it";
      await script([
        { match: { user: "long" }, text: filler },
        { match: { user: "launch" }, status: 400, body: { error: { code: 400, message: refusal, type: "exceed_context_size_error" } } },
      ]);
      const page = await openThreadPage({ colorScheme });
      await send(page, "long");
      await page.getByText("Line 30 of a long answer.").waitFor();
      await idle(page);
      await send(page, "Summarise the launch notes");
      await page.locator('[data-slot="notice-banner"]').getByText(refusal).waitFor();
      await idle(page);
      // Taller than the window it shrinks to: the reader was at the end, and stays there.
      await page.setViewportSize({ width: 800, height: 520 });
      const layout = () =>
        page.evaluate(() => {
          const area = document.querySelector('[data-slot="thread-scroll"]')!.getBoundingClientRect();
          const asked = [...document.querySelectorAll('[data-slot="message"][data-role="user"]')].at(-1)!.getBoundingClientRect();
          const notice = document.querySelector('[data-slot="notice-banner"]')!.getBoundingClientRect();
          const end = document.querySelector('[data-slot="thread-end"]')!.getBoundingClientRect();
          return {
            messageShown: asked.top >= area.top && asked.bottom <= area.bottom,
            noticeBelowMessages: notice.top >= area.bottom && notice.bottom <= innerHeight,
            endHiddenBy: Math.max(0, Math.round(end.bottom - area.bottom)),
          };
        });
      await expect.poll(layout).toEqual({ messageShown: true, noticeBelowMessages: true, endHiddenBy: 0 });
      mkdirSync(SCREENSHOT_DIR, { recursive: true });
      await page.screenshot({ path: join(SCREENSHOT_DIR, `thread-notice-800x520-${colorScheme}.png`), animations: "disabled" });
    },
  );

  it("gives the message box the focus after a question is answered", async () => {
    await script([
      { match: { lastRole: "user" }, toolCalls: [{ name: "ask_user", input: { questions: [{ question: "Which city?", options: [{ label: "Porto" }, { label: "Lisbon" }] }] } }] },
      afterTool("Porto, then."),
    ]);
    const page = await openThreadPage();
    await send(page, "Plan a trip");
    const card = page.getByRole("dialog", { name: "The assistant has a question" });
    await card.getByRole("radio", { name: "Porto" }).click();
    await card.getByRole("button", { name: /^Submit/ }).click();
    await expect.poll(() => focusedName(page)).toBe("Message");
    await page.getByText("Porto, then.").waitFor();
  });

  it("puts the caret at the end of the message box on Edit, and gives the box the focus when the menu closes", async () => {
    await script([{ match: "first words", text: "Answered." }]);
    const page = await openThreadPage();
    await send(page, "first words");
    await page.getByText("Answered.").waitFor();
    await idle(page);
    await page.getByRole("button", { name: "Edit this message" }).click();
    await expect.poll(() => focusedName(page)).toBe("Message");
    const caret = await page.getByRole("textbox", { name: "Message" }).evaluate((field: HTMLTextAreaElement) => [field.selectionStart, field.selectionEnd, field.value]);
    expect(caret).toEqual([11, 11, "first words"]);

    await page.getByRole("button", { name: "Add or change options" }).click();
    await page.getByRole("menu").waitFor();
    await page.keyboard.press("Escape");
    await page.getByRole("menu").waitFor({ state: "detached" });
    // The menu hands the focus back one task after it leaves the page, so the body holds it for that task.
    await expect.poll(() => focusedName(page)).toBe("Message");
    // Then it stays put: a late return to the "+" button would open the menu at the next key.
    const seen: (string | null)[] = [];
    for (let i = 0; i < 10; i++) {
      seen.push(await focusedName(page));
      await page.waitForTimeout(100);
    }
    expect(new Set(seen)).toEqual(new Set(["Message"]));
    await page.keyboard.type("x");
    expect(await page.getByRole("menu").count()).toBe(0);
    expect(await page.getByRole("textbox", { name: "Message" }).inputValue()).toBe("first wordsx");
  });
});

describe("a busy thread, light and dark", () => {
  it.each(["light", "dark"] as const)("has no accessibility violations and is photographed in %s", async (colorScheme) => {
    await script([
      { match: { lastRole: "user", user: "Plan a weekend" }, toolCalls: [PLAN] },
      { match: { lastRole: "tool", any: "Plan updated." }, toolCalls: [{ name: "web_search", input: { objective: "take 1200ms" } }] },
      afterTool("Here is a plan for **Porto**:\n\n1. Fly in on Friday\n2. Walk the Ribeira\n3. Taste port in Gaia"),
      noteCall("Save it as a note"),
    ]);
    const page = await openThreadPage({ colorScheme });
    await send(page, "Plan a weekend in Porto");
    await page.getByText("Walk the Ribeira").waitFor();
    await idle(page);
    await send(page, "Save it as a note");
    const card = page.getByRole("alertdialog", { name: "Approval needed" });
    await card.waitFor();
    const field = page.getByRole("textbox", { name: "Message" });
    await field.fill("Also check the weather");
    await field.press("Control+Enter");
    await page.getByText("1 queued message").waitFor();
    await page.getByText("Used 2 sources").click();
    await page.locator('[data-slot="source"]').first().waitFor();

    // The page's heading belongs to the app shell; the thread view is checked as the region it is.
    const results = await new AxeBuilder({ page }).include('[data-slot="thread-view"]').analyze();
    expect(results.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(" ")).join(", ")}`)).toEqual([]);

    await page.locator('[data-slot="thread-end"]').scrollIntoViewIfNeeded();
    mkdirSync(SCREENSHOT_DIR, { recursive: true });
    await page.screenshot({ path: join(SCREENSHOT_DIR, `thread-${colorScheme}.png`), fullPage: true });
    await card.getByRole("button", { name: "Deny" }).click();
    await idle(page);
  });
});
