// The projects, bots, recents and artifacts screens in Chromium inside the real app shell and controller:
// filters and search, chat counts, deleting a project, project files, pasted text and memory, recents
// selection under a search, the chat menu's letters, and the artifact dialog's rules and exports.
import { readFile } from "node:fs/promises";
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { setUpTestPage } from "./harness";

const testPage = setUpTestPage("shell");

const hex = (n: number) => n.toString(16).padStart(16, "0");
const T0 = Date.UTC(2026, 0, 5, 9);
const thread = (n: number, extra: object = {}) => ({ id: `thr_${hex(n)}`, title: `Chat ${n}`, updatedAt: T0 + n * 60_000, messages: [], ...extra });
const project = (n: number, name: string, extra: object = {}) => ({ id: `prj_${hex(n)}`, name, useAccountMemory: true, createdAt: T0, updatedAt: T0 + n, ...extra });
const artifact = (n: number, kind: string, title: string, contents: string[]) => ({
  id: `art_${hex(n)}`,
  title,
  kind,
  versions: contents.map((content, i) => ({ version: i + 1, content, createdAt: T0 + i })),
  createdAt: T0,
  updatedAt: T0 + n,
});

async function openShell(seed: Record<string, unknown> = {}): Promise<Page> {
  const context = await testPage.context({ viewport: { width: 1200, height: 850 }, colorScheme: "light", acceptDownloads: true });
  await context.addInitScript((data) => {
    if (sessionStorage.getItem("seeded")) return;
    sessionStorage.setItem("seeded", "1");
    for (const [name, value] of Object.entries(data)) localStorage.setItem(`vuri:${name}`, JSON.stringify(value));
  }, seed);
  const page = await context.newPage();
  await page.goto(testPage.address());
  await page.locator("[data-slot=app-header]").waitFor();
  return page;
}

const nav = (page: Page, label: string) => page.getByRole("navigation", { name: "Sidebar" }).getByRole("button", { name: label, exact: true }).click();
const stored = (page: Page, name: string) => page.evaluate((key) => JSON.parse(localStorage.getItem(`vuri:${key}`) ?? "null"), name);
const toast = (page: Page, text: string) => page.locator("[data-sonner-toast]", { hasText: text });
const cardNames = (page: Page) => page.locator("[data-slot=project-card] .truncate").allInnerTexts();

describe("projects and bots", () => {
  it("filters, and searches names and descriptions alike", async () => {
    const page = await openShell({
      projects: [
        project(1, "Garden", { description: "Roses and tomatoes" }),
        project(2, "Taxes", { pinned: true }),
        project(3, "Old house", { archived: true }),
        project(4, "Chef", { kind: "bot", emoji: "🍳" }),
      ],
      threads: [thread(1, { projectId: `prj_${hex(1)}` }), thread(2, { projectId: `prj_${hex(1)}`, archived: true })],
    });
    await nav(page, "Projects");
    expect(await cardNames(page)).toEqual(["Taxes", "Garden"]);
    await page.getByRole("button", { name: "Garden", exact: true }).getByText("2 chats · Updated").waitFor();
    await page.getByRole("button", { name: "Pinned", exact: true }).click();
    expect(await cardNames(page)).toEqual(["Taxes"]);
    await page.getByRole("button", { name: "Archived", exact: true }).click();
    expect(await cardNames(page)).toEqual(["Old house"]);
    await page.getByRole("button", { name: "All", exact: true }).click();
    const search = page.getByRole("textbox", { name: "Search projects" });
    await search.fill("TOMATO");
    expect(await cardNames(page)).toEqual(["Garden"]);
    await search.fill("zzz");
    await page.getByText("No projects match “zzz”.").waitFor();
    await search.press("Escape");
    expect(await search.inputValue()).toBe("");
    await nav(page, "Bots");
    expect(await page.locator("[data-slot=project-card]").innerText()).toContain("🍳");
  });

  it("creates a project that opens its page and a bot that shows its emoji; both survive a reload", async () => {
    const page = await openShell();
    await nav(page, "Projects");
    await page.getByText("No projects yet").waitFor();
    await page.getByRole("button", { name: "New project" }).first().click();
    const dialog = page.getByRole("dialog", { name: "Create a project" });
    expect(await dialog.getByRole("button", { name: "Create project" }).isDisabled()).toBe(true);
    await dialog.getByPlaceholder("Name your project").fill("  Moving  ");
    await dialog.getByRole("button", { name: "Create project" }).click();
    await page.getByRole("heading", { name: "Moving", level: 1 }).waitFor();
    await nav(page, "Bots");
    await page.getByRole("button", { name: "New bot" }).first().click();
    const botDialog = page.getByRole("dialog", { name: "Create a bot" });
    await botDialog.getByLabel("Emoji (optional)").fill("🦉");
    await botDialog.getByPlaceholder("Name your bot").fill("Owl");
    await botDialog.getByPlaceholder("Its role, tone, what it should and shouldn't do…").fill(" Answer briefly. ");
    await botDialog.getByRole("button", { name: "Create bot" }).click();
    await page.getByRole("heading", { name: "Owl", level: 1 }).waitFor();
    await page.reload();
    await nav(page, "Bots");
    expect(await page.locator("[data-slot=project-card]").innerText()).toContain("🦉");
    const projects = await stored(page, "projects");
    expect(projects.map((p: { name: string }) => p.name).sort()).toEqual(["Moving", "Owl"]);
    expect(projects.find((p: { name: string }) => p.name === "Owl")).toMatchObject({ kind: "bot", emoji: "🦉", instructions: "Answer briefly." });
  });

  it("deletes a project after asking, and its chats stay without it", async () => {
    const page = await openShell({ projects: [project(1, "Garden")], threads: [thread(1, { projectId: `prj_${hex(1)}` })] });
    await nav(page, "Projects");
    await page.getByRole("button", { name: "Options for Garden" }).click();
    await page.getByRole("menuitem", { name: "Delete" }).click();
    const dialog = page.getByRole("dialog", { name: "Delete “Garden”?" });
    await dialog.getByText("Its files, instructions and memory are deleted. Its chats are kept and move to Chats.").waitFor();
    await dialog.getByRole("button", { name: "Delete" }).click();
    await page.getByText("No projects yet").waitFor();
    const threads = await stored(page, "threads");
    expect(threads).toHaveLength(1);
    expect(threads[0].projectId).toBeUndefined();
  });

  it("adds files and pasted text, refuses 200,001 bytes, names a blank title, and says when files are skipped or cut", async () => {
    const bigFiles = [{ id: "pf_1", projectId: `prj_${hex(1)}`, name: "notes.md", mediaType: "text/markdown", bytes: 30_000, text: "x".repeat(30_000), createdAt: T0 }];
    const page = await openShell({ projects: [project(1, "Garden")], projectFiles: bigFiles });
    await nav(page, "Projects");
    await page.getByRole("button", { name: "Garden", exact: true }).click();
    await page.getByRole("button", { name: "Add files 1" }).click();
    const files = page.getByRole("dialog", { name: "Files" });
    await files.getByText("Only part of these files fits in an on-device chat. Newer files come first.").waitFor();
    await files.getByRole("button", { name: "Remove notes.md" }).click();
    await files.getByText("No files yet").waitFor();
    await files.getByText("Every chat in Garden can read these.").waitFor();

    const chooser = page.waitForEvent("filechooser");
    await files.getByRole("button", { name: "Add files" }).click();
    await page.getByRole("menuitem", { name: "Choose File" }).click();
    await (await chooser).setFiles([
      { name: "plan.txt", mimeType: "text/plain", buffer: Buffer.from("water daily") },
      { name: "photo.bin", mimeType: "application/octet-stream", buffer: Buffer.from([1, 2]) },
      { name: "long.txt", mimeType: "text/plain", buffer: Buffer.from("cut here") },
    ]);
    await toast(page, "Couldn't add photo.bin").waitFor();
    await toast(page, "Kept the first 195 KB of long.txt").waitFor();
    await files.getByText("plan.txt").waitFor();

    await files.getByRole("button", { name: "Add files" }).click();
    await page.getByRole("menuitem", { name: "Add Text" }).click();
    const paste = page.getByRole("dialog", { name: "Add text" });
    const add = paste.getByRole("button", { name: "Add text" });
    await paste.getByLabel("Text").fill("é".repeat(100_000) + "a");
    await paste.getByText("Text in a project can be up to 200 KB.").waitFor();
    expect(await add.isDisabled()).toBe(true);
    await paste.getByLabel("Text").fill("é".repeat(100_000));
    expect(await paste.getByText("Text in a project can be up to 200 KB.").count()).toBe(0);
    await add.click();
    await expect.poll(async () => (await stored(page, "projectFiles")).map((f: { name: string }) => f.name).sort()).toEqual(["Pasted text", "long.txt", "plan.txt"]);
  });

  it("keeps project memory on the project and switches the account memory", async () => {
    const page = await openShell({ projects: [project(1, "Garden")], memory: [{ id: "mem_a", text: "Lives in Oslo", enabled: true }] });
    await nav(page, "Projects");
    await page.getByRole("button", { name: "Garden", exact: true }).click();
    await page.getByRole("button", { name: "View memory" }).click();
    const dialog = page.getByRole("dialog", { name: "Project memory" });
    await dialog.getByText("No memory yet").waitFor();
    await dialog.getByRole("textbox", { name: "Something to remember in Garden" }).fill("Beds face south");
    await dialog.getByRole("button", { name: "Add" }).click();
    await dialog.getByRole("switch", { name: "Use account memory" }).click();
    const memory = await stored(page, "memory");
    expect(memory[1]).toMatchObject({ text: "Beds face south", enabled: true, projectId: `prj_${hex(1)}` });
    expect((await stored(page, "projects"))[0].useAccountMemory).toBe(false);
    await dialog.getByRole("button", { name: "View account memory (1)" }).click();
    await page.getByRole("heading", { name: "Settings" }).waitFor();
  });
});

describe("recents", () => {
  it("counts and acts only on the selected chats a search leaves visible, and asks before deleting", async () => {
    const page = await openShell({ threads: [thread(1, { title: "Budget 2026" }), thread(2, { title: "Trip" }), thread(3, { title: "Budget old" })] });
    await nav(page, "Recents");
    await page.getByRole("button", { name: "Select", exact: true }).click();
    await page.getByRole("checkbox", { name: "Select all" }).click();
    await page.getByText("3 selected").waitFor();
    await page.getByRole("button", { name: "Search chats" }).click();
    await page.getByRole("textbox", { name: "Search chats" }).fill("budget");
    await page.getByText("2 selected").waitFor();
    await page.getByRole("toolbar", { name: "Selection" }).getByRole("button", { name: "Delete" }).click();
    const confirm = page.getByRole("dialog", { name: "Delete 2 chats?" });
    await confirm.getByText("This can't be undone.").waitFor();
    expect((await stored(page, "threads")).length).toBe(3);
    await confirm.getByRole("button", { name: "Delete" }).click();
    await expect.poll(async () => (await stored(page, "threads")).map((t: { title: string }) => t.title)).toEqual(["Trip"]);
  });
});

describe("the chat menu", () => {
  const openMenu = async (page: Page, title: string) => {
    await page.locator("[data-slot=recent-chat]", { hasText: title }).hover();
    await page.locator("[data-slot=recents-view]").getByRole("button", { name: `Options for ${title}` }).click();
    await page.getByRole("menu").waitFor();
  };

  it("chooses items by letter in either case, ignores letters with a modifier, and does not pin an archived chat", async () => {
    const page = await openShell({ threads: [thread(1, { title: "Keep" }), thread(2, { title: "Gone" }), thread(3, { title: "Shelved", archived: true })] });
    await nav(page, "Recents");
    await openMenu(page, "Keep");
    await page.keyboard.press("Control+d");
    await page.keyboard.press("Alt+d");
    expect(await page.getByRole("menu").isVisible()).toBe(true);
    await page.keyboard.press("Shift+P");
    await page.getByRole("menu").waitFor({ state: "detached" });
    expect((await stored(page, "threads")).find((t: { title: string }) => t.title === "Keep").pinned).toBe(true);
    await openMenu(page, "Gone");
    await page.keyboard.press("d");
    await expect.poll(async () => (await stored(page, "threads")).length).toBe(2);
    await page.getByRole("button", { name: "Archived", exact: true }).click();
    await openMenu(page, "Shelved");
    expect(await page.getByRole("menuitem", { name: /Pin/ }).count()).toBe(0);
    await page.keyboard.press("p");
    await page.keyboard.press("Escape");
    expect((await stored(page, "threads")).find((t: { title: string }) => t.title === "Shelved").pinned).toBeUndefined();
  });

  it("lists the projects to move to, marks the current one, and removes the chat from it", async () => {
    const page = await openShell({
      projects: [project(1, "Garden"), project(2, "Taxes", { pinned: true }), project(3, "Old", { archived: true })],
      threads: [thread(1, { title: "Beds", projectId: `prj_${hex(1)}` })],
    });
    await nav(page, "Recents");
    await openMenu(page, "Beds");
    await page.getByRole("menuitem", { name: "Move to project" }).click();
    const items = await page.getByRole("menu").last().getByRole("menuitem").allInnerTexts();
    expect(items).toEqual(["Taxes", "Garden", "Remove from project"]);
    await page.getByRole("menuitem", { name: "Remove from project" }).click();
    await expect.poll(async () => (await stored(page, "threads"))[0].projectId).toBeUndefined();
  });

  it("is in the sidebar's recents too", async () => {
    const page = await openShell({ threads: [thread(1, { title: "Side" })] });
    await page.getByRole("navigation", { name: "Sidebar" }).getByRole("button", { name: "Options for Side" }).click();
    await page.getByRole("menuitem", { name: "Rename" }).click();
    const dialog = page.getByRole("dialog", { name: "Rename chat" });
    await dialog.getByLabel("Chat name").fill("  Renamed  ");
    await dialog.getByRole("button", { name: "Save" }).click();
    await expect.poll(async () => (await stored(page, "threads"))[0].title).toBe("Renamed");
  });
});

describe("artifacts", () => {
  const openArtifact = async (page: Page, title: string) => {
    await nav(page, "Artifacts");
    await page.locator("[data-slot=artifact-card]", { hasText: title }).click();
    return page.getByRole("dialog");
  };

  it("shows the empty card without artifacts", async () => {
    const page = await openShell();
    await nav(page, "Artifacts");
    await page.getByText("Nothing kept yet").waitFor();
  });

  it("opens code straight in the text area, without a view switch and with plain text only", async () => {
    const page = await openShell({ artifacts: [artifact(1, "code", "Script", ["print(1)"])] });
    const dialog = await openArtifact(page, "Script");
    expect(await dialog.getByRole("textbox", { name: "Artifact content" }).inputValue()).toBe("print(1)");
    expect(await dialog.getByRole("group", { name: "View" }).count()).toBe(0);
    await dialog.getByRole("combobox", { name: "Export format" }).click();
    expect(await page.getByRole("option").allInnerTexts()).toEqual(["Plain text"]);
  });

  it("saves a title-only edit under the same number, and restores an older version as a new one", async () => {
    const page = await openShell({ artifacts: [artifact(1, "markdown", "Plan", ["one", "two"])] });
    const dialog = await openArtifact(page, "Plan");
    const save = dialog.getByRole("button", { name: /as new version/ });
    expect(await save.isDisabled()).toBe(true);
    await dialog.getByRole("textbox", { name: "Title" }).fill("Plan B");
    await dialog.getByRole("button", { name: "Save as new version" }).click();
    await toast(page, "Saved as a new version").waitFor();
    let saved = (await stored(page, "artifacts"))[0];
    expect(saved.title).toBe("Plan B");
    expect(saved.versions).toHaveLength(2);
    await dialog.getByRole("button", { name: "Version", exact: true }).click();
    expect(await page.getByRole("menuitem").allInnerTexts()).toEqual(["2 · latest", "1"]);
    await page.getByRole("menuitem", { name: "1" }).click();
    await dialog.getByRole("button", { name: "Restore as new version" }).click();
    await toast(page, "Restored as a new version").waitFor();
    saved = (await stored(page, "artifacts"))[0];
    expect(saved.versions.map((v: { version: number; content: string }) => [v.version, v.content])).toEqual([[1, "one"], [2, "two"], [3, "one"]]);
    expect(await dialog.getByRole("button", { name: "Version", exact: true }).innerText()).toBe("Version 3");
  });

  it("shows a refused save in the dialog, and exports unsaved edits under the stored title", async () => {
    const page = await openShell({ artifacts: [artifact(1, "markdown", "Plan", ["one"])] });
    const dialog = await openArtifact(page, "Plan");
    await dialog.getByRole("textbox", { name: "Title" }).fill("");
    await dialog.getByRole("button", { name: "Save as new version" }).click();
    await dialog.getByRole("alert").getByText("An artifact needs a title.").waitFor();
    expect((await stored(page, "artifacts"))[0].title).toBe("Plan");
    await dialog.getByRole("button", { name: "Edit", exact: true }).click();
    await dialog.getByRole("textbox", { name: "Artifact content" }).fill("unsaved edit");
    const downloading = page.waitForEvent("download");
    await dialog.getByRole("button", { name: "Export" }).click();
    const download = await downloading;
    expect(download.suggestedFilename()).toBe("Plan.md");
    expect(await readFile((await download.path())!, "utf8")).toContain("unsaved edit");
  });

  it("asks before deleting; Cancel goes back", async () => {
    const page = await openShell({ artifacts: [artifact(1, "markdown", "Plan", ["one"])] });
    const dialog = await openArtifact(page, "Plan");
    await dialog.getByRole("button", { name: "Delete" }).click();
    await dialog.getByText("Delete this artifact and all its versions?").waitFor();
    await dialog.getByRole("button", { name: "Cancel" }).click();
    expect(await dialog.getByText("Delete this artifact and all its versions?").count()).toBe(0);
    await dialog.getByRole("button", { name: "Delete" }).click();
    await dialog.getByRole("button", { name: "Delete" }).last().click();
    await page.getByText("Nothing kept yet").waitFor();
  });

  it("shows html only inside the widget frame, where its script cannot reach the page", async () => {
    const html = "<p id='w'>Widget body</p><script>try { parent.document.title = 'taken'; } catch (e) {} try { window.top.__reached = 1; } catch (e) {}</script>";
    const page = await openShell({ artifacts: [artifact(1, "html", "Clock", [html])] });
    const dialog = await openArtifact(page, "Clock");
    const frame = dialog.locator("iframe");
    await frame.waitFor();
    expect(await frame.getAttribute("sandbox")).not.toContain("allow-same-origin");
    await page.frameLocator("iframe").locator("#w").waitFor();
    expect(await dialog.locator("#w").count()).toBe(0);
    expect(await page.evaluate(() => (window as { __reached?: number }).__reached)).toBeUndefined();
    expect(await page.title()).not.toBe("taken");
    await dialog.getByRole("button", { name: "Source" }).click();
    expect(await dialog.getByRole("textbox", { name: "Artifact content" }).inputValue()).toBe(html);
  });
});
