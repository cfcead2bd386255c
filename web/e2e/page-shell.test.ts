import { describe, expect, it } from "vitest";
import type { BrowserContext, Page } from "playwright-core";
import { newContext, setUpPageTests, type FakeBridgeOptions } from "./harness";

const setup = setUpPageTests();

async function openPage(
  options: { colorScheme?: "light" | "dark"; bridge?: FakeBridgeOptions | true; storedTheme?: string } = {},
): Promise<{ context: BrowserContext; page: Page }> {
  const context = await newContext(setup.browser, { colorScheme: options.colorScheme ?? "light", bridge: options.bridge });
  if (options.storedTheme !== undefined) {
    await context.addInitScript((theme) => {
      if (!sessionStorage.getItem("seeded")) {
        localStorage.setItem("theme", theme);
        sessionStorage.setItem("seeded", "1");
      }
    }, options.storedTheme);
  }
  const page = await context.newPage();
  await page.goto(setup.site.url);
  await page.waitForFunction(() => document.documentElement.classList.contains("light") || document.documentElement.classList.contains("dark"));
  return { context, page };
}

const rootClasses = (page: Page) => page.evaluate(() => [...document.documentElement.classList]);
const bodyBackground = (page: Page) => page.evaluate(() => getComputedStyle(document.body).backgroundColor);

describe("page shell document", () => {
  it("is the one document with the title, icon and an empty root", async () => {
    const { context, page } = await openPage();
    expect(await page.title()).toBe("Morvo AI");
    expect(await page.getAttribute("html", "lang")).toBe("en");
    expect(await page.getAttribute('link[rel="icon"]', "href")).toBe("/favicon.png");
    const assets = await page.evaluate(() =>
      [...document.querySelectorAll("script[type=module], link[rel=stylesheet]")].map((node) => ({
        url: node.getAttribute("src") ?? node.getAttribute("href"),
        crossOrigin: node.getAttribute("crossorigin"),
      })),
    );
    expect(assets).toHaveLength(2);
    for (const asset of assets) {
      expect(asset.url).toMatch(/^\/assets\//);
      expect(asset.crossOrigin).not.toBeNull();
    }
    const icon = await page.request.get(new URL("/favicon.png", setup.site.url).toString());
    expect(icon.headers()["content-type"]).toBe("image/png");
    expect((await icon.body()).subarray(1, 4).toString()).toBe("PNG");
    await context.close();
  });
});

describe("background outside and inside the desktop shell", () => {
  it.each([
    ["light", "oklch(0.97 0 none)"],
    ["dark", "oklch(0.205 0 none)"],
  ] as const)("a plain browser in %s mode gets an opaque neutral body", async (scheme, expected) => {
    const { context, page } = await openPage({ colorScheme: scheme });
    expect(await rootClasses(page)).not.toContain("desktop-shell");
    expect(await bodyBackground(page)).toBe(expected);
    await context.close();
  });

  it("inside the shell the root is marked before the first render and stays see-through", async () => {
    const context = await newContext(setup.browser, { colorScheme: "light", bridge: true });
    // Record what the root carried when React first touched the page.
    await context.addInitScript(() => {
      new MutationObserver((_, observer) => {
        const root = document.getElementById("root");
        if (root && root.childElementCount > 0) {
          (window as unknown as { shellAtFirstRender: boolean }).shellAtFirstRender =
            document.documentElement.classList.contains("desktop-shell");
          observer.disconnect();
        }
      }).observe(document, { childList: true, subtree: true });
    });
    const page = await context.newPage();
    await page.goto(setup.site.url);
    await page.waitForFunction(() => "shellAtFirstRender" in window);
    expect(await page.evaluate(() => (window as unknown as { shellAtFirstRender: boolean }).shellAtFirstRender)).toBe(true);
    expect(await rootClasses(page)).toContain("desktop-shell");
    expect(await bodyBackground(page)).toBe("rgba(0, 0, 0, 0)");
    const htmlBackground = await page.evaluate(() => getComputedStyle(document.documentElement).backgroundColor);
    expect(htmlBackground).toBe("rgba(0, 0, 0, 0)");
    await context.close();
  });
});

describe("theme", () => {
  it("follows the system's colour scheme, live, when nothing is stored", async () => {
    const { context, page } = await openPage({ colorScheme: "dark" });
    expect(await rootClasses(page)).toContain("dark");
    expect(await page.evaluate(() => document.documentElement.style.colorScheme)).toBe("dark");
    await page.emulateMedia({ colorScheme: "light" });
    await page.waitForFunction(() => document.documentElement.classList.contains("light"));
    expect(await rootClasses(page)).not.toContain("dark");
    await page.emulateMedia({ colorScheme: "dark" });
    await page.waitForFunction(() => document.documentElement.classList.contains("dark"));
    expect(await rootClasses(page)).not.toContain("light");
    await context.close();
  });

  it("a stored dark theme wins over a light system and ignores its changes", async () => {
    const { context, page } = await openPage({ colorScheme: "light", storedTheme: "dark" });
    expect(await rootClasses(page)).toContain("dark");
    await page.evaluate(() => {
      const seen = window as unknown as { schemeChanges: number };
      seen.schemeChanges = 0;
      matchMedia("(prefers-color-scheme: dark)").addEventListener("change", () => seen.schemeChanges++);
    });
    const changesSeen = (count: number) =>
      page.waitForFunction((n) => (window as unknown as { schemeChanges: number }).schemeChanges >= n, count);
    await page.emulateMedia({ colorScheme: "dark" });
    await changesSeen(1);
    await page.emulateMedia({ colorScheme: "light" });
    await changesSeen(2);
    // Two frames after the page saw the last change, a provider that wrongly followed the system would have
    // switched the class.
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    expect(await rootClasses(page)).toContain("dark");
    expect(await page.evaluate(() => localStorage.getItem("theme"))).toBe("dark");
    await context.close();
  });

  it("a stored value that is not a theme falls back to the system", async () => {
    const { context, page } = await openPage({ colorScheme: "dark", storedTheme: "purple" });
    expect(await rootClasses(page)).toContain("dark");
    await page.emulateMedia({ colorScheme: "light" });
    await page.waitForFunction(() => document.documentElement.classList.contains("light"));
    await context.close();
  });

  it("the tokens switch with the class", async () => {
    const { context, page } = await openPage({ colorScheme: "light" });
    const token = (name: string) =>
      page.evaluate((n) => getComputedStyle(document.documentElement).getPropertyValue(n).trim(), name);
    expect(await token("--background")).toBe("oklch(99% .003 100)");
    expect(await token("--sidebar")).toBe("#fff");
    await page.emulateMedia({ colorScheme: "dark" });
    await page.waitForFunction(() => document.documentElement.classList.contains("dark"));
    expect(await token("--background")).toBe("oklch(19.5% .008 155)");
    expect(await token("--sidebar")).toBe("oklch(20% .008 155/.6)");
    await context.close();
  });
});

describe("text selection", () => {
  // Drags the mouse across an element as a user selecting its text would, and answers what got selected.
  async function dragAcross(page: Page, selector: string): Promise<string> {
    const box = (await page.locator(selector).boundingBox())!;
    await page.mouse.move(box.x + 2, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width - 2, box.y + box.height / 2, { steps: 8 });
    await page.mouse.up();
    return page.evaluate(() => String(window.getSelection()));
  }

  it("reply text can be selected, the sidebar's labels and other chrome cannot", async () => {
    const { context, page } = await openPage({ bridge: true });
    await page.evaluate(() => {
      const fixture = document.createElement("div");
      fixture.innerHTML = `
        <div data-slot="sidebar" data-variant="inset"><div data-slot="sidebar-inner">
          <span id="label" style="font-size:20px">Recent chats and projects</span></div></div>
        <div class="prose-vuri"><p id="reply" style="font-size:20px">The answer is forty-two, plainly.</p></div>
        <div class="selectable"><span id="marked" style="font-size:20px">Copy me if you like</span></div>
        <input id="field" value="typed text in a field" style="font-size:20px" />`;
      document.body.prepend(fixture);
    });
    expect(await dragAcross(page, "#label")).toBe("");
    await page.mouse.click(1, 1);
    expect(await dragAcross(page, "#reply")).toContain("forty-two");
    await page.mouse.click(1, 1);
    expect(await dragAcross(page, "#marked")).toContain("Copy me");
    const inputSelectable = await page.evaluate(() => getComputedStyle(document.getElementById("field")!).userSelect);
    expect(inputSelectable).toBe("text");
    const innerBackground = await page.evaluate(
      () => getComputedStyle(document.querySelector('[data-slot="sidebar-inner"]')!).backgroundColor,
    );
    expect(innerBackground).toBe("rgba(0, 0, 0, 0)");
    await context.close();
  });
});
