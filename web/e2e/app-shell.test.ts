// The app shell in Chromium on a real controller: what the sidebar lists, the header's titles, the private
// toggle, the sidebar keys, the sheet of narrow windows, the keyboard order and the accessibility check.
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import AxeBuilder from "@axe-core/playwright";
import { setUpTestPage } from "./harness";

const testPage = setUpTestPage("shell");

const id = (prefix: string, n: number) => `${prefix}${n.toString(16).padStart(20, "0")}`;

interface Seed {
  threads?: object[];
  projects?: object[];
  fixture?: object;
  width?: number;
  colorScheme?: "light" | "dark";
}

function thread(n: number, extra: object = {}) {
  return { id: id("thr", n), title: `Chat ${n}`, updatedAt: 1_700_000_000_000 + n * 60_000, messages: [], ...extra };
}

function project(n: number, name: string, extra: object = {}) {
  return { id: id("prj", n), name, useAccountMemory: true, createdAt: 1, updatedAt: 1_700_000_000_000 + n, ...extra };
}

async function openShell(seed: Seed = {}): Promise<Page> {
  const context = await testPage.context({ viewport: { width: seed.width ?? 1200, height: 800 }, colorScheme: seed.colorScheme ?? "light" });
  await context.addInitScript((data) => {
    (window as { __shellFixture?: object }).__shellFixture = data.fixture;
    if (sessionStorage.getItem("seeded")) return;
    sessionStorage.setItem("seeded", "1");
    localStorage.setItem("vuri:threads", JSON.stringify(data.threads));
    localStorage.setItem("vuri:projects", JSON.stringify(data.projects));
  }, { threads: seed.threads ?? [], projects: seed.projects ?? [], fixture: seed.fixture ?? {} });
  const page = await context.newPage();
  await page.goto(testPage.address());
  await page.locator("[data-slot=app-header]").waitFor();
  return page;
}

const group = (page: Page, label: string) =>
  page.locator("[data-slot=sidebar-group]", { has: page.locator("[data-slot=sidebar-group-label]", { hasText: label }) });
const recentTitles = (page: Page) => group(page, "Recents").locator("[data-slot=sidebar-menu-button]").allInnerTexts();
const headerTitle = (page: Page) => page.locator("[data-slot=app-title]").innerText();
const sidebarState = (page: Page) => page.locator("[data-slot=sidebar]").first().getAttribute("data-state");

describe("the sidebar", () => {
  it("lists ten of eleven chats, pinned first, leaves archived ones out, and opens the full list from View all", async () => {
    const threads = Array.from({ length: 11 }, (_, i) => thread(i + 1, i + 1 === 2 || i + 1 === 5 ? { pinned: true } : {}));
    threads.push(thread(20, { title: "Archived newest", archived: true }));
    const page = await openShell({ threads });
    expect(await recentTitles(page)).toEqual([
      "Chat 5", "Chat 2", "Chat 11", "Chat 10", "Chat 9", "Chat 8", "Chat 7", "Chat 6", "Chat 4", "Chat 3", "View all",
    ]);
    expect(await group(page, "Recents").getByRole("img", { name: "Pinned" }).count()).toBe(2);
    expect(await page.getByText("Your chats will show up here.").count()).toBe(0);
    await page.getByRole("button", { name: "View all" }).click();
    expect(await headerTitle(page)).toBe("Recents");
    expect(await page.getByRole("button", { name: "Recents", exact: true }).getAttribute("data-active")).toBe("true");
  });

  it("with only archived chats says so and still offers View all", async () => {
    const page = await openShell({ threads: [thread(1, { archived: true })] });
    await page.getByText("Your chats will show up here.").waitFor();
    expect(await recentTitles(page)).toEqual(["View all"]);
  });

  it("with no chats at all offers no View all", async () => {
    const page = await openShell();
    await page.getByText("Your chats will show up here.").waitFor();
    expect(await recentTitles(page)).toEqual([]);
  });

  it("lists pinned projects and bots newest first, marks chats of a project, and opens a project", async () => {
    const projects = [
      project(1, "Garden", { pinned: true }),
      project(2, "Taxes"),
      project(3, "Recipes bot", { kind: "bot", pinned: true, emoji: "🍳", useAccountMemory: false }),
      project(4, "Old pinned", { pinned: true, archived: true }),
    ];
    const page = await openShell({ projects, threads: [thread(1, { projectId: id("prj", 2) }), thread(2, { projectId: "prj-gone" })] });
    const pinned = group(page, "Pinned").locator("[data-slot=sidebar-menu-button]");
    expect(await pinned.allInnerTexts()).toEqual(["Recipes bot", "Garden"]);
    expect(await group(page, "Recents").getByRole("img", { name: "In Taxes" }).count()).toBe(1);
    expect(await group(page, "Recents").getByRole("img", { name: /^In / }).count()).toBe(1);
    await pinned.filter({ hasText: "Garden" }).click();
    expect(await headerTitle(page)).toBe("Garden");
    expect(await pinned.filter({ hasText: "Garden" }).getAttribute("data-active")).toBe("true");
    expect(await pinned.filter({ hasText: "Recipes bot" }).getAttribute("data-active")).toBe("false");
  });

  it("shows what needs the user as a badge on Scheduled", async () => {
    const review = { kind: "review", taskId: "t1", runId: "r1", title: "Inbox", startedAt: 1, drafts: [{ id: "d1" }, { id: "d2" }, { id: "d3" }] };
    const page = await openShell({ fixture: { needsYou: [review] } });
    const badge = page.getByRole("status", { name: "3 need you" });
    expect(await badge.innerText()).toBe("3");
    const quiet = await openShell();
    expect(await quiet.locator("[data-slot=sidebar-menu-badge]").count()).toBe(0);
  });

  it("highlights the open chat and shows its title in the header", async () => {
    const page = await openShell({ threads: [thread(1), thread(2)] });
    await group(page, "Recents").getByRole("button", { name: /^Chat 1\b/ }).click();
    expect(await headerTitle(page)).toBe("Chat 1");
    expect(await group(page, "Recents").getByRole("button", { name: /^Chat 1\b/ }).getAttribute("data-active")).toBe("true");
    await page.getByRole("button", { name: "Projects" }).click();
    expect(await group(page, "Recents").getByRole("button", { name: /^Chat 1\b/ }).getAttribute("data-active")).toBe("false");
  });
});

describe("the header", () => {
  it.each([
    ["Projects", "Projects"],
    ["Artifacts", "Artifacts"],
    ["Bots", "Bots"],
    ["Connectors", "Connectors"],
    ["Scheduled", "Scheduled"],
    ["Settings", "Settings"],
  ])("names the %s screen %j and highlights its item", async (item, title) => {
    const page = await openShell();
    await page.getByRole("button", { name: item, exact: true }).click();
    expect(await headerTitle(page)).toBe(title);
    expect(await page.getByRole("button", { name: item, exact: true }).getAttribute("data-active")).toBe("true");
    // The screen is there once: a second copy would share the height and scroll on its own.
    expect(await page.locator("[data-slot=app-view] > *").count()).toBe(1);
    // Only the chat screen has the private toggle.
    expect(await page.getByRole("button", { name: "Start private chat" }).count()).toBe(0);
  });

  it("has no title on the start screen, and a project crumb on a chat of a project", async () => {
    const page = await openShell({ projects: [project(1, "Garden")], threads: [thread(1, { projectId: id("prj", 1) })] });
    expect(await headerTitle(page)).toBe("");
    await group(page, "Recents").getByRole("button", { name: /^Chat 1\b/ }).click();
    const crumb = page.locator("[data-slot=app-header]").getByRole("button", { name: "Garden" });
    await crumb.click();
    expect(await headerTitle(page)).toBe("Garden");
  });
});

describe("the private toggle", () => {
  it("names and explains itself in both states, titles the chat, and a new chat leaves private mode", async () => {
    const page = await openShell({ threads: [thread(1)] });
    const off = page.getByRole("button", { name: "Start private chat" });
    expect(await off.getAttribute("aria-pressed")).toBe("false");
    await off.hover();
    expect(await page.getByRole("tooltip").innerText()).toBe("Starts a chat that stays on this device and is not saved or synced.");
    await off.click();

    const on = page.getByRole("button", { name: "Leave private chat" });
    expect(await on.getAttribute("aria-pressed")).toBe("true");
    expect(await headerTitle(page)).toBe("Private chat");
    // The first tooltip may still be closing on a loaded machine and then swallows the hover: point away and
    // back until the new one shows.
    const leaveTip = page.getByRole("tooltip").filter({ hasText: "Clears this private conversation." });
    await expect
      .poll(async () => {
        await page.mouse.move(0, 0);
        await on.hover();
        return leaveTip.waitFor({ timeout: 3_000 }).then(() => true, () => false);
      }, { timeout: 45_000 })
      .toBe(true);

    await page.getByRole("button", { name: "New chat" }).click();
    await page.getByRole("button", { name: "Start private chat" }).waitFor();
    expect(await headerTitle(page)).toBe("");
  });
});

describe("sidebar keys and narrow windows", () => {
  it.each([
    ["Control+b", "Control"],
    ["Meta+b", "Meta"],
  ])("%s collapses the sidebar and expands it again", async (chord) => {
    const page = await openShell();
    await page.locator("body").click({ position: { x: 600, y: 400 } });
    await page.keyboard.press(chord);
    await page.waitForFunction(() => document.querySelector("[data-slot=sidebar]")?.getAttribute("data-state") === "collapsed");
    // The window buttons do not cover this page, so the header keeps no room for them.
    expect(await page.locator("[data-slot=app-header]").evaluate((el) => getComputedStyle(el).paddingLeft)).toBe("8px");
    await page.keyboard.press(chord);
    await page.waitForFunction(() => document.querySelector("[data-slot=sidebar]")?.getAttribute("data-state") === "expanded");
  });

  it("the header's toggle collapses it too", async () => {
    const page = await openShell();
    await page.getByRole("button", { name: "Toggle Sidebar" }).click();
    expect(await sidebarState(page)).toBe("collapsed");
  });

  it("under 768 px slides the sidebar in as a sheet titled Sidebar", async () => {
    const page = await openShell({ width: 700 });
    expect(await page.getByRole("button", { name: "New chat" }).isVisible()).toBe(false);
    await page.getByRole("button", { name: "Toggle Sidebar" }).click();
    const sheet = page.getByRole("dialog", { name: "Sidebar" });
    await sheet.waitFor();
    expect(await sheet.getAttribute("aria-describedby")).toBeTruthy();
    expect(await page.locator(`#${await sheet.getAttribute("aria-describedby")}`).innerText()).toBe("Displays the mobile sidebar.");
    expect(await sheet.getByRole("button", { name: "Close" }).count()).toBe(0);
    expect(await sheet.getByRole("button", { name: "New chat" }).isVisible()).toBe(true);
    await page.keyboard.press("Control+b");
    await sheet.waitFor({ state: "detached" });
  });
});

describe("keyboard and accessibility", () => {
  it("reaches the sidebar, then the header, in reading order", async () => {
    const page = await openShell({ threads: [thread(1)] });
    // The start screen puts the caret in its text field; a click on the empty strip above the sidebar
    // starts the order from the top of the page.
    await page.mouse.click(20, 10);
    const names: string[] = [];
    for (let i = 0; i < 14; i++) {
      await page.keyboard.press("Tab");
      names.push(await page.evaluate(() => {
        const el = document.activeElement as HTMLElement | null;
        return el?.getAttribute("aria-label") ?? el?.innerText.trim() ?? "";
      }));
    }
    expect(names).toEqual([
      "New chat", "Projects", "Artifacts", "Bots", "Connectors", "Scheduled", "Recents", "Chat 1", "Options for Chat 1", "View all", "Settings",
      "shell@example.com", "Toggle Sidebar", "Start private chat",
    ]);
  });

  it.each(["light", "dark"] as const)("has no accessibility violations (%s)", async (colorScheme) => {
    const review = { kind: "waiting", taskId: "t1", runId: "r1", title: "Inbox", startedAt: 1 };
    const page = await openShell({
      colorScheme,
      threads: [thread(1, { pinned: true, projectId: id("prj", 1) }), thread(2)],
      projects: [project(1, "Garden", { pinned: true })],
      fixture: { needsYou: [review] },
    });
    // The screens behind the navigation bring their own headings; until then a page heading is missing by
    // design, not by mistake.
    const results = await new AxeBuilder({ page }).disableRules(["page-has-heading-one"]).analyze();
    expect(results.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(" ")).join(", ")}`)).toEqual([]);
  });
});

describe("pictures in a chat", () => {
  // A 2×2 red PNG.
  const PICTURE =
    "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAEElEQVR4nGP4z8AARAwQCgAf7gP9i18U1AAAAABJRU5ErkJggg==";
  const blobId = "blob_00000000000000000001";

  it.each(["light", "dark"] as const)("shows the attached photo and the generated image, also after a restart (%s)", async (colorScheme) => {
    const messages = [
      { id: "m1", role: "user", text: "A red square", createdAt: 1, attachments: [{ id: "a1", kind: "image", name: "square.png", mediaType: "image/png", bytes: 70, blobId }] },
      { id: "m2", role: "assistant", text: "", createdAt: 2, label: "cloud", madeBy: "Zovi Vedoz", imageEngine: "cloud", images: [blobId] },
    ];
    const page = await openShell({ colorScheme, threads: [thread(1, { title: "Red square", messages })] });
    await page.evaluate(
      ({ key, value }) =>
        new Promise<void>((resolve, reject) => {
          const open = indexedDB.open("vuri-blobs", 1);
          open.onupgradeneeded = () => open.result.createObjectStore("blobs");
          open.onsuccess = () => {
            const tx = open.result.transaction("blobs", "readwrite");
            tx.objectStore("blobs").put(value, key);
            tx.oncomplete = () => (open.result.close(), resolve());
            tx.onerror = () => reject(tx.error);
          };
          open.onerror = () => reject(open.error);
        }),
      { key: blobId, value: PICTURE },
    );
    for (const round of ["first", "after a restart"]) {
      if (round !== "first") {
        await page.reload();
        await page.locator("[data-slot=app-header]").waitFor();
      }
      await group(page, "Recents").getByText("Red square").click();
      const thumbnail = page.getByRole("button", { name: "Enlarge image: square.png" }).locator("img");
      const generated = page.getByRole("button", { name: "Enlarge image: A red square" }).locator("img");
      for (const image of [thumbnail, generated]) {
        await image.waitFor();
        await expect.poll(() => image.evaluate((img: HTMLImageElement) => img.complete && img.naturalWidth)).toBe(2);
        expect(await image.getAttribute("src")).toBe(PICTURE);
      }
      expect(await page.locator("[data-slot=image-placeholder]").count()).toBe(0);
    }
    await page.getByRole("button", { name: "Enlarge image: A red square" }).click();
    const viewer = page.getByRole("dialog", { name: "A red square" });
    expect(await viewer.locator("img").getAttribute("src")).toBe(PICTURE);
    const results = await new AxeBuilder({ page }).disableRules(["page-has-heading-one"]).analyze();
    expect(results.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(" ")).join(", ")}`)).toEqual([]);
    // Two page loads on a busy machine.
  }, 150_000);
});

describe("signing out", () => {
  it("signs out from the account menu at the foot of the sidebar", async () => {
    const page = await openShell();
    const menu = page.locator("[data-slot=sidebar-footer] [data-slot=account-menu]");
    expect(await menu.innerText()).toBe("shell@example.com");
    await menu.click();
    await page.getByRole("menuitem", { name: "Sign out" }).click();
    await page.locator("[data-slot=signed-out]").waitFor();
  });
});
