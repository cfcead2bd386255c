// Settings, projects, bots and artifacts in the real window with real pointer and key events: sign in
// against the cloud stand-in, pick the dark theme and type an access token in Settings, create a project
// and a bot, export an artifact twice; then restart and find the theme, the token (from the keychain's file
// store, never from the page's storage), the project and the bot again, and two files in the download folder.
import { existsSync, mkdirSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { withCloud } from "./cloud-stand-in";
import { repo, reportedSteps, runInPage, sandbox, type Sandbox } from "./harness";
import type { PageKit } from "./page-kit";

const SCREENSHOTS = process.env.MORVO_SCREENSHOT_DIR ?? join(repo, "reports", "screenshots");

/** The page's side: each step reported as {step, ...}. */
async function journey(report: (value: unknown) => Promise<void>, host: (message: unknown) => Promise<any>, data: any, kit: PageKit): Promise<void> {
  const { sleep, waitFor, click, type, field, signIn } = kit;
  const named = (element: Element) => element.getAttribute("aria-label") ?? element.textContent?.trim();
  const button = (name: string, scope: ParentNode = document) =>
    waitFor(
      () => [...scope.querySelectorAll<HTMLButtonElement>("button, [role=radio], [role=menuitem]")].find((b) => named(b) === name && !(b as HTMLButtonElement).disabled) ?? null,
      `an enabled button "${name}"`,
    );
  const byPlaceholder = (text: string) => waitFor(() => document.querySelector<HTMLInputElement>(`[placeholder="${text}"]`), `the field "${text}"`);
  const sidebar = (name: string) => button(name, document.querySelector("[data-slot=sidebar]") ?? document);
  const heading = (text: string) => waitFor(() => [...document.querySelectorAll("h1")].find((h) => h.textContent?.trim() === text), `the heading "${text}"`);
  const cards = () => [...document.querySelectorAll<HTMLElement>("[data-slot=project-card]")].map((c) => c.innerText.split("\n")[0].trim());
  const shoot = (name: string) => kit.screenshots(data.screenshots, `window-${name}`);

  for (const step of data.steps as string[]) {
    if (step === "sign-in") {
      localStorage.setItem("vuri:artifacts", JSON.stringify([data.artifact]));
      await signIn(data.email, data.cloud);
      await report({ step });
    } else if (step === "settings") {
      await click(await sidebar("Settings"));
      await heading("Settings");
      // The agents' install lines arrive after the screen opens and move the cards below them, so a click
      // aimed before they land may miss: aim again until the theme has changed.
      for (let tries = 0; tries < 10 && !document.documentElement.classList.contains("dark"); tries++) {
        await click(await button("dark"));
        await sleep(500);
      }
      await waitFor(() => document.documentElement.classList.contains("dark"), "the dark theme");
      const token = await field("Access token");
      await click(token);
      await type(token, data.token);
      await sleep(500);
      await shoot("settings");
      await report({ step, theme: localStorage.getItem("theme"), stored: await kit.storedText("vuri:settings") });
    } else if (step === "project") {
      await click(await sidebar("Projects"));
      await shoot("projects");
      await click(await button("New project"));
      const name = await byPlaceholder("Name your project");
      await click(name);
      await type(name, "Moving house");
      await click(await button("Create project"));
      await heading("Moving house");
      await shoot("project-page");
      await report({ step });
    } else if (step === "bot") {
      await click(await sidebar("Bots"));
      await click(await button("New bot"));
      const emoji = await field("Emoji (optional)");
      await click(emoji);
      await type(emoji, "B1");
      const name = await byPlaceholder("Name your bot");
      await click(name);
      await type(name, "Night owl");
      const behave = await byPlaceholder("Its role, tone, what it should and shouldn't do…");
      await click(behave);
      await type(behave, "Answer briefly.");
      await click(await button("Create bot"));
      await heading("Night owl");
      await click(await sidebar("Bots"));
      await waitFor(() => cards().length > 0, "the bot's card");
      await report({ step, cards: [...document.querySelectorAll<HTMLElement>("[data-slot=project-card]")].map((c) => c.innerText) });
    } else if (step === "export-twice") {
      await click(await sidebar("Artifacts"));
      await click(await waitFor(() => document.querySelector("[data-slot=artifact-card]"), "the artifact's card"));
      const dialog = await waitFor(() => document.querySelector("[role=dialog]"), "the artifact dialog");
      await shoot("artifact-dialog");
      await click(await button("Export", dialog));
      await sleep(1500);
      await click(await button("Export", dialog));
      await sleep(1500);
      await report({ step });
    } else if (step === "after-restart") {
      await waitFor(() => document.querySelector("[data-slot=sidebar-footer] [data-slot=account-menu]"), "the app shell");
      const dark = document.documentElement.classList.contains("dark");
      await click(await sidebar("Settings"));
      const token = (await field("Access token")).value;
      await click(await sidebar("Projects"));
      await heading("Projects");
      await waitFor(() => cards().length > 0, "the project's card");
      const projects = cards();
      await click(await sidebar("Bots"));
      await heading("Bots");
      await waitFor(() => cards().length > 0, "the bot's card");
      await report({ step, dark, token, projects, bots: [...document.querySelectorAll<HTMLElement>("[data-slot=project-card]")].map((c) => c.innerText), stored: await kit.storedText("vuri:settings") });
    }
  }
}

describe("settings, projects, bots and artifacts in the real window", () => {
  let box: Sandbox;
  const cloud = withCloud();
  let env: Record<string, string>;
  let downloads: string;
  let chooser: string;
  const email = "workspace@example.com";
  const token = "tok-window-secret";
  const artifact = { id: "art_00000000000000a1", title: "Plan", kind: "markdown", versions: [{ version: 1, content: "# Plan\n\nPack boxes.", createdAt: 1 }], createdAt: 1, updatedAt: 1 };

  beforeAll(async () => {
    box = sandbox();
    downloads = join(box.dir, "Downloads");
    const config = join(box.dir, "config");
    mkdirSync(config, { recursive: true });
    writeFileSync(join(config, "user-dirs.dirs"), `XDG_DOWNLOAD_DIR="${downloads}"\n`);
    mkdirSync(downloads, { recursive: true });
    // The save dialog's two answers: the user keeps the first suggested name, then picks a second one.
    chooser = join(box.dir, "chooser.json");
    writeFileSync(chooser, JSON.stringify({ save: [[join(downloads, "Plan.md")], [join(downloads, "Plan (1).md")]] }));
    env = { ...box.env, XDG_CONFIG_HOME: config, MORVO_SECRET_STORE_FILE: join(box.dir, "secrets.json") };
  });
  const launch = (steps: string[]) =>
    runInPage(box, journey, {
      args: ["--test-input", "--test-memory-gb=32", `--test-chooser=${chooser}`],
      env,
      timeoutMs: 180_000,
      data: { steps, email, token, artifact, cloud: cloud.url, screenshots: SCREENSHOTS },
    });

  it("keeps the theme, the token, the project and the bot across a restart, and exports twice to two files", async () => {
    mkdirSync(SCREENSHOTS, { recursive: true });
    const first = reportedSteps(await launch(["sign-in", "settings", "project", "bot", "export-twice"]));
    expect(first.map((r) => r.step)).toEqual(["sign-in", "settings", "project", "bot", "export-twice"]);
    expect(first[1].theme).toBe("dark");
    expect(first[1].stored).not.toContain(token);
    expect(first[3].cards[0]).toMatch(/^B1\s*\n?Night owl/);
    for (const name of ["settings", "projects", "project-page", "artifact-dialog"]) {
      for (const theme of ["light", "dark"]) expect(existsSync(join(SCREENSHOTS, `window-${name}-${theme}.png`))).toBe(true);
    }
    expect(readdirSync(downloads).sort()).toEqual(["Plan (1).md", "Plan.md"]);

    const [second] = reportedSteps(await launch(["after-restart"]));
    expect(second.dark).toBe(true);
    expect(second.token).toBe(token);
    expect(second.stored).not.toContain(token);
    expect(second.projects).toEqual(["Moving house"]);
    expect(second.bots.join(" ")).toContain("Night owl");
  });
});
