// The settings view in Chromium on a real controller: which sections show with the other parts' pieces
// absent and present, the notices before switches, the model choice, the assistant name, shared pages,
// feedback, account deletion, consent, focus, memory facts, theme and the access token.
import AxeBuilder from "@axe-core/playwright";
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { setUpTestPage } from "./harness";
import { onThisComputer } from "@/kit/platform-words";

const testPage = setUpTestPage("settings");

interface Options {
  services?: "all" | "none";
  voice?: string;
  memory?: number;
  signedIn?: boolean;
  settings?: object;
}

async function openSettings(options: Options = {}): Promise<Page> {
  const context = await testPage.context({ viewport: { width: 1000, height: 800 }, colorScheme: "light" });
  await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: testPage.origin });
  if (options.settings) {
    await context.addInitScript((settings) => {
      if (!localStorage.getItem("vuri:settings")) localStorage.setItem("vuri:settings", JSON.stringify(settings));
    }, options.settings);
  }
  const page = await context.newPage();
  const query = new URLSearchParams({
    services: options.services ?? "all",
    memory: String(options.memory ?? 16),
    signedIn: options.signedIn === false ? "0" : "1",
    ...(options.voice === undefined ? {} : { voice: options.voice }),
  });
  await page.goto(testPage.address(query));
  await page.getByRole("heading", { name: "Settings" }).waitFor();
  return page;
}

const headings = (page: Page) => page.locator("[data-slot=settings-section] h2").allInnerTexts();
const stored = (page: Page, name: string) => page.evaluate((key) => JSON.parse(localStorage.getItem(`vuri:${key}`) ?? "null"), name);
const calls = (page: Page, name: string) =>
  page.evaluate((wanted) => (window as unknown as { __settings: { calls: { name: string; args: unknown[] }[] } }).__settings.calls.filter((c) => c.name === wanted), name);
const steer = (page: Page, change: string) => page.evaluate(`Object.assign(window.__settings, ${change})`);
const toast = (page: Page, text: string) => page.locator("[data-sonner-toast]", { hasText: text });

describe("the sections", () => {
  it.each([
    {
      services: "none" as const,
      expected: ["Assistant", "Local model", "Web search", "Calendar, Mail and Notes", "Browser and desktop apps", "Memory", "Devices and recovery", "Appearance", "Cloud AI", "Cloud fallback", "Account", "About"],
    },
    {
      services: "all" as const,
      expected: [
        "Assistant", "Local model", "Web search", "Calendar, Mail and Notes", "Browser and desktop apps", "Memory", "Devices and recovery", "Shared pages",
        "Appearance", "Voice", "Cloud AI", "Cloud fallback", "Provide feedback", "Account", "About",
      ],
    },
  ])("with the pieces $services", async ({ services, expected }) => {
    const page = await openSettings({ services });
    expect(await headings(page)).toEqual(expected);
    expect(await page.getByTestId("devices-panel").count()).toBe(services === "all" ? 1 : 0);
    expect(await page.getByRole("switch", { name: "Answer requests from your iPhone" }).getAttribute("aria-checked")).toBe("true");
    expect(await page.getByLabel("When retrying a reply").count()).toBe(services === "all" ? 1 : 0);
    // Without the agents' status there is no install line; with it, only the missing program gets one.
    expect(await page.getByText("npm install -g agent-browser").count()).toBe(services === "all" ? 1 : 0);
    expect(await page.getByText("npm install -g agent-desktop").count()).toBe(0);
    expect(await page.getByText("Version").locator("..").innerText()).toMatch(/Version\s+0\.1\.0/);
  });

  it("leaves out the account when signed out, and the name field says why it is locked", async () => {
    const page = await openSettings({ signedIn: false });
    expect(await headings(page)).not.toContain("Account");
    expect(await page.getByLabel("Assistant name").isDisabled()).toBe(true);
    await page.getByText("Sign in to name your assistant.").waitFor();
  });
});

describe("switches with a notice first", () => {
  it.each([
    { name: "Let the assistant use Calendar, Mail and Notes", title: "Let the assistant use Calendar, Mail and Notes?", flag: "nativeApps" },
    { name: "Browse the web (agent-browser)", title: "Let the assistant use a web browser?", flag: "browserAgent" },
    { name: "Operate desktop apps (agent-desktop)", title: "Let the assistant operate other desktop apps?", flag: "desktopAgent" },
  ])("$flag: Cancel leaves both off, Turn on sets both, off then on stores at once", async ({ name, title, flag }) => {
    const page = await openSettings();
    const toggle = page.getByRole("switch", { name });
    const dialog = page.getByRole("dialog", { name: title });
    await toggle.click();
    await dialog.getByRole("button", { name: "Cancel" }).click();
    await dialog.waitFor({ state: "detached" });
    expect(await toggle.getAttribute("aria-checked")).toBe("false");
    let settings = await stored(page, "settings");
    expect(settings[flag]).toBeFalsy();
    expect(settings[`${flag}NoticeAccepted`]).toBeFalsy();

    await toggle.click();
    await dialog.getByRole("button", { name: "Turn on" }).click();
    await expect.poll(async () => (await stored(page, "settings"))[flag]).toBe(true);
    expect((await stored(page, "settings"))[`${flag}NoticeAccepted`]).toBe(true);

    await toggle.click();
    await expect.poll(async () => (await stored(page, "settings"))[flag]).toBe(false);
    await toggle.click();
    await expect.poll(async () => (await stored(page, "settings"))[flag]).toBe(true);
    expect(await dialog.count()).toBe(0);
    settings = await stored(page, "settings");
    expect(settings[`${flag}NoticeAccepted`]).toBe(true);
  });

  it("asks for the agents' status again when an agent switch changes", async () => {
    const page = await openSettings({ settings: { desktopAgentNoticeAccepted: true } });
    await expect.poll(async () => (await calls(page, "getAgentCliStatus")).length).toBe(1);
    await page.getByRole("switch", { name: "Operate desktop apps (agent-desktop)" }).click();
    await expect.poll(async () => (await calls(page, "getAgentCliStatus")).length).toBe(2);
  });

  // This build has a cloud address, and a stored empty one falls back to it: the switch is usable.
  it("web search: with the cloud address the switch asks once, then turns on", async () => {
    const page = await openSettings({ settings: { cloudUrl: "http://127.0.0.1:9/chat" } });
    const toggle = page.getByRole("switch", { name: "Let the assistant search the web" });
    expect(await toggle.isDisabled()).toBe(false);
    await toggle.click();
    const dialog = page.getByRole("dialog", { name: "Turn on web search?" });
    await dialog.getByRole("button", { name: "Turn on" }).click();
    await expect.poll(async () => (await stored(page, "settings")).webSearch).toBe(true);
    expect((await stored(page, "settings")).webSearchNoticeAccepted).toBe(true);
    expect(await toggle.getAttribute("aria-checked")).toBe("true");
  });

  it("keeps web search off and locked without its piece", async () => {
    const page = await openSettings({ services: "none" });
    expect(await page.getByRole("switch", { name: "Let the assistant search the web" }).isDisabled()).toBe(true);
  });
});

describe("the local model", () => {
  const optionsOf = async (page: Page) => {
    await page.getByRole("combobox", { name: "Model" }).click();
    const texts = await page.getByRole("option").allInnerTexts();
    await page.keyboard.press("Escape");
    return texts;
  };

  it("offers every llama-server chat model at 16 GB and only the current one at 8 GB", async () => {
    const large = await optionsOf(await openSettings({ memory: 16 }));
    const small = await optionsOf(await openSettings({ memory: 8 }));
    expect(large.length).toBeGreaterThan(1);
    expect(small).toHaveLength(1);
    expect(large).toContain(small[0]);
  });

  it("allows speculative decoding only for the large model", async () => {
    const page = await openSettings({ memory: 16 });
    const speculative = page.getByRole("switch", { name: "Speculative decoding" });
    expect(await speculative.isDisabled()).toBe(false);
    const small = await openSettings({ memory: 8 });
    expect(await small.getByRole("switch", { name: "Speculative decoding" }).isDisabled()).toBe(true);
  });

  it("stores every keystroke of the server address at once", async () => {
    const page = await openSettings();
    await page.getByLabel("llama-server URL").fill("http://127.0.0.1:9/v1");
    expect((await stored(page, "settings")).localBaseUrl).toBe("http://127.0.0.1:9/v1");
  });
});

describe("the assistant name", () => {
  const field = (page: Page) => page.getByLabel("Assistant name");

  it("blank clears it with its toast", async () => {
    const page = await openSettings();
    await field(page).fill("   ");
    await field(page).press("Enter");
    await toast(page, "Your assistant no longer has a name.").waitFor();
    expect(await calls(page, "setAssistantName")).toEqual([{ name: "setAssistantName", args: [""] }]);
  });

  it("unchanged (after cleaning) saves nothing", async () => {
    const page = await openSettings();
    await field(page).fill("  Juno ");
    await field(page).press("Enter");
    await expect.poll(() => field(page).inputValue()).toBe("Juno");
    expect(await calls(page, "setAssistantName")).toEqual([]);
  });

  it("a new name is saved with its toast; a failure restores the account's name", async () => {
    const page = await openSettings();
    await field(page).fill("Iris");
    await field(page).press("Enter");
    await toast(page, "Your assistant is now called Iris.").waitFor();
    await steer(page, `{ failNext: "offline" }`);
    await field(page).fill("Nova");
    await field(page).press("Enter");
    await toast(page, "Couldn't save the name. Try again.").waitFor();
    expect(await field(page).inputValue()).toBe("Iris");
  });
});

describe("shared pages", () => {
  it.each(["https://cloud.test/chat", "https://cloud.test/chat/", "https://cloud.test/"])("copies the link for the cloud URL %s", async (cloudUrl) => {
    const page = await openSettings({ settings: { cloudUrl } });
    const row = page.getByRole("listitem").filter({ hasText: "Trip plan" });
    await row.getByRole("button", { name: "Copy link" }).click();
    await toast(page, "Link copied").waitFor();
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe("https://cloud.test/s/tok1");
  });

  it("stops sharing and reloads; a failure says so and keeps the row", async () => {
    const page = await openSettings();
    await steer(page, `{ failNext: "offline" }`);
    await page.getByRole("button", { name: "Stop sharing" }).click();
    await toast(page, "Couldn't stop sharing. Try again.").waitFor();
    await page.getByText("Trip plan").waitFor();
    await page.getByRole("button", { name: "Stop sharing" }).click();
    await page.getByText("Nothing is shared. Use “Share as a web page” on a chat or an answer.").waitFor();
    expect((await calls(page, "listShares")).length).toBe(2);
  });
});

describe("the feedback form", () => {
  it("sends only a text within the bounds, trimmed, with the kind and contact choice", async () => {
    const page = await openSettings();
    const send = page.getByRole("button", { name: "Send", exact: true });
    const text = page.getByLabel("Your feedback");
    expect(await text.getAttribute("placeholder")).toBe("What happened, and what did you expect? Steps to reproduce help.");
    await text.fill("  123456789  ");
    expect(await send.isDisabled()).toBe(true);
    await page.getByRole("radio", { name: "Feature request" }).click();
    await page.getByRole("switch", { name: "You can email me if you have questions" }).click();
    await text.fill("  1234567890  ");
    await send.click();
    await toast(page, "Thanks for the feedback").waitFor();
    expect(await text.inputValue()).toBe("");
    expect(await calls(page, "sendReport")).toEqual([{ name: "sendReport", args: [{ kind: "feature", message: "1234567890", contactOk: false }] }]);
    expect(await text.getAttribute("maxlength")).toBe("4000");
  });

  it("shows the error's message when sending fails", async () => {
    const page = await openSettings();
    await page.getByLabel("Your feedback").fill("This is broken somehow");
    await steer(page, `{ failNext: "Backend down" }`);
    await page.getByRole("button", { name: "Send", exact: true }).click();
    await toast(page, "Couldn't send your feedback").getByText("Backend down").waitFor();
  });
});

describe("deleting the account", () => {
  it("locks the dialog while deleting, then closes with its toast", async () => {
    const page = await openSettings();
    await steer(page, `{ holdDelete: true }`);
    await page.getByRole("button", { name: "Delete account" }).click();
    const dialog = page.getByRole("dialog", { name: "Delete your account?" });
    await dialog.getByRole("button", { name: "Delete account" }).click();
    await dialog.getByRole("button", { name: "Deleting…" }).waitFor();
    expect(await dialog.getByRole("button", { name: "Cancel" }).isDisabled()).toBe(true);
    expect(await dialog.getByRole("button", { name: "Deleting…" }).isDisabled()).toBe(true);
    await page.keyboard.press("Escape");
    expect(await dialog.isVisible()).toBe(true);
    await page.evaluate(() => (window as unknown as { __settings: { release(): void } }).__settings.release());
    await toast(page, "Your account was deleted.").waitFor();
    await dialog.waitFor({ state: "detached" });
  });

  it("a failure says so and makes the buttons usable again", async () => {
    const page = await openSettings();
    await steer(page, `{ failNext: "offline" }`);
    await page.getByRole("button", { name: "Delete account" }).click();
    const dialog = page.getByRole("dialog", { name: "Delete your account?" });
    await dialog.getByRole("button", { name: "Delete account" }).click();
    await toast(page, "Your account was not fully deleted. Check your connection and try again.").waitFor();
    expect(await dialog.getByRole("button", { name: "Cancel" }).isDisabled()).toBe(false);
  });
});

describe("the rest of the column", () => {
  it("shows the sync line and never stores the typed access token in this preview", async () => {
    const page = await openSettings();
    await page.getByText(`Sync between your devices: ${onThisComputer("off (sign in, add the cloud URL and use the Mac app, not the browser preview)")}`).waitFor();
    await page.getByLabel("Access token").fill("tok-typed-secret");
    await page.getByLabel("Cloud chat URL").fill("https://cloud.test/chat");
    expect((await stored(page, "settings")).cloudUrl).toBe("https://cloud.test/chat");
    const everything = await page.evaluate(() => JSON.stringify({ ...localStorage }));
    expect(everything).not.toContain("tok-typed-secret");
  });

  it("asks for consent from its switch: Not now leaves it off, Allow turns it on, off withdraws it", async () => {
    const page = await openSettings();
    const toggle = page.getByRole("switch", { name: "Share with cloud AI" });
    await toggle.click();
    await page.getByRole("dialog").getByRole("button", { name: "Not now" }).click();
    expect(await toggle.getAttribute("aria-checked")).toBe("false");
    await toggle.click();
    await page.getByRole("dialog").getByRole("button", { name: "Allow" }).click();
    await expect.poll(() => toggle.getAttribute("aria-checked")).toBe("true");
    await toggle.click();
    await expect.poll(() => toggle.getAttribute("aria-checked")).toBe("false");
  });

  it.each(["devices", "memory"] as const)("scrolls the %s card to the top when focused, then says so", async (focus) => {
    const page = await openSettings();
    await page.evaluate((target) => (window as unknown as { __settings: { setFocus(f: string): void } }).__settings.setFocus(target), focus);
    await expect.poll(async () => (await calls(page, "focused")).length).toBe(1);
    const title = focus === "devices" ? "Devices and recovery" : "Memory";
    const top = await page.getByRole("region", { name: title }).evaluate((el) => el.getBoundingClientRect().top);
    const columnTop = await page.locator("[data-slot=settings-view]").evaluate((el) => el.getBoundingClientRect().top);
    expect(Math.abs(top - columnTop)).toBeLessThan(40);
  });

  it("adds, edits, switches off and deletes memory facts", async () => {
    const page = await openSettings();
    await page.getByText("Nothing saved yet").waitFor();
    const add = page.getByRole("button", { name: "Add", exact: true });
    expect(await add.isDisabled()).toBe(true);
    await page.getByPlaceholder("Add a fact, like “I prefer metric units”").fill("  I live in Oslo ");
    await add.click();
    const facts = page.getByRole("list", { name: "Memory facts" });
    await facts.getByRole("textbox", { name: "Fact" }).fill("I live in Bergen");
    await facts.getByRole("checkbox", { name: "Use this fact" }).click();
    const memory = await stored(page, "memory");
    expect(memory).toEqual([{ id: expect.stringMatching(/^mem_[0-9a-f]{16}$/), text: "I live in Bergen", enabled: false }]);
    await page.getByRole("switch", { name: "Remember things" }).click();
    expect((await stored(page, "settings")).memoryEnabled).toBe(false);
    await facts.getByRole("button", { name: "Delete fact" }).click();
    expect(await stored(page, "memory")).toEqual([]);
  });

  it("chooses the theme, stored under its own key", async () => {
    const page = await openSettings();
    const group = page.getByRole("radiogroup", { name: "Theme" });
    expect(await group.getByRole("radio", { name: "System" }).getAttribute("aria-checked")).toBe("true");
    await group.getByRole("radio", { name: "Dark" }).click();
    await expect.poll(() => page.evaluate(() => document.documentElement.classList.contains("dark"))).toBe(true);
    expect(await page.evaluate(() => localStorage.getItem("theme"))).toBe("dark");
  });

  it("plays the voice sample and stores the voice choice", async () => {
    const page = await openSettings();
    await page.getByRole("button", { name: "Try it" }).click();
    expect(await calls(page, "readAloud")).toEqual([{ name: "readAloud", args: ["voice-sample", "Hi, this is how I'll sound when I read replies aloud."] }]);
    await page.getByRole("combobox", { name: "Voice" }).click();
    await page.getByRole("option", { name: "Ava" }).click();
    expect(await calls(page, "setPreferredVoice")).toEqual([{ name: "setPreferredVoice", args: ["v1"] }]);
  });

  it.each([
    ["nothing stored", "", "Automatic"],
    ["a voice no longer installed", "gone", "Automatic"],
    ["a voice without a URI, stored by name", "slt", "American English, female (SLT)"],
  ])("the voice select with %s shows one choice, ticked once", async (_name, voice, shown) => {
    const page = await openSettings({ voice });
    const select = page.getByRole("combobox", { name: "Voice" });
    expect(await select.innerText()).toBe(shown);
    await select.click();
    expect(await page.getByRole("option").allInnerTexts()).toEqual([
      "Automatic",
      "Ava",
      "American English, male (KAL)",
      "American English, female (SLT)",
    ]);
    expect(await page.locator("[role=option][aria-selected=true]").allInnerTexts()).toEqual([shown]);
    await page.getByRole("option", { name: "American English, male (KAL)" }).click();
    expect(await calls(page, "setPreferredVoice")).toEqual([{ name: "setPreferredVoice", args: ["kal"] }]);
    expect(await select.innerText()).toBe("American English, male (KAL)");
    // The page is the settings column alone: it has no main landmark or page heading of its own.
    const results = await new AxeBuilder({ page }).disableRules(["landmark-one-main", "page-has-heading-one"]).analyze();
    expect(results.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(" ")).join(", ")}`)).toEqual([]);
  });
});
