// The composer in Chromium on a real controller and the chat server stand-in: keys and the placeholder
// walk, picking files and photos, the options menu and the prompt library, and replying to a passage.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import AxeBuilder from "@axe-core/playwright";
import { startLlama, type LlamaStandIn } from "@/engine/testing/llama-stand-in";
import { BEAM_MOVES_PER_SECOND } from "@/ui/effects/border-beam";
import { setUpTestPage } from "./harness";

const testPage = setUpTestPage("composer");

const SCREENSHOT_DIR = process.env.MORVO_SCREENSHOT_DIR ?? fileURLToPath(new URL("../../reports/screenshots/", import.meta.url));

let llama: LlamaStandIn;
let scratch = "";

beforeAll(async () => {
  process.env.STANDIN_ALLOWED_ORIGINS = testPage.origin;
  scratch = mkdtempSync(join(tmpdir(), "morvo-composer-"));
  // With a projector beside the model, as the catalogue starts a model that reads photos.
  const projector = join(scratch, "mmproj.gguf");
  writeFileSync(projector, "");
  llama = await startLlama(["--mmproj", projector]);
});

afterAll(async () => {
  await llama?.stop();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

const HOUSEKEEPING = [
  { match: { system: "Write a short title" }, times: "always", text: "{}" },
  { match: { system: "long-term memory" }, times: "always", text: "{}" },
];
const script = (replies: object[]) => llama.script([...HOUSEKEEPING, ...replies]);

async function openPage(colorScheme: "light" | "dark" = "light"): Promise<Page> {
  const context = await testPage.context({ colorScheme, viewport: { width: 1100, height: 800 } });
  const page = await context.newPage();
  await page.goto(testPage.address(new URLSearchParams({ llama: llama.baseUrl })));
  await page.getByRole("textbox", { name: "Message" }).waitFor();
  return page;
}

const field = (page: Page) => page.getByRole("textbox", { name: "Message" });
const chips = (page: Page) => page.locator('[data-slot="composer-chips"]').getByRole("button", { name: /^Remove / });
const chipNames = async (page: Page) => Promise.all((await chips(page).all()).map((b) => b.getAttribute("aria-label")));
const idle = (page: Page) => page.getByRole("button", { name: "Submit" }).waitFor();
const selectedText = (page: Page) =>
  page.evaluate(() => {
    const element = document.activeElement as HTMLTextAreaElement;
    return element.value.slice(element.selectionStart, element.selectionEnd);
  });
const controller = (page: Page, call: string) =>
  page.evaluate((code) => {
    const vuri = (window as unknown as { __controller(): Record<string, (...args: unknown[]) => unknown> }).__controller();
    return new Function("vuri", code)(vuri);
  }, call);

function file(name: string, mimeType: string, size: number) {
  return { name, mimeType, buffer: Buffer.alloc(size, 0x61) };
}

/** A valid PNG of the given size, drawn in the page. */
async function pngFile(page: Page, name: string, width: number, height: number) {
  const base64 = await page.evaluate(
    ([w, h]) => {
      const canvas = document.createElement("canvas");
      canvas.width = w;
      canvas.height = h;
      canvas.getContext("2d")!.fillStyle = "#3a7";
      canvas.getContext("2d")!.fillRect(0, 0, w, h);
      return canvas.toDataURL("image/png").split(",")[1];
    },
    [width, height],
  );
  return { name, mimeType: "image/png", buffer: Buffer.from(base64, "base64") };
}

async function sendAndWait(page: Page, text: string) {
  await field(page).fill(text);
  await field(page).press("Enter");
  await page.getByRole("button", { name: "Stop" }).waitFor({ state: "detached" }).catch(() => {});
  await idle(page);
}

describe("keys", () => {
  it("Tab and Shift+Tab walk the placeholders and wrap; a Markdown link is not one", async () => {
    const page = await openPage();
    await field(page).fill("Write to [NAME] about [TOPIC], see [the guide](https://example.com)");
    await field(page).evaluate((element: HTMLTextAreaElement) => element.setSelectionRange(0, 0));
    const walk: [string, string][] = [["Tab", "[NAME]"], ["Tab", "[TOPIC]"], ["Tab", "[NAME]"], ["Shift+Tab", "[TOPIC]"], ["Shift+Tab", "[NAME]"]];
    for (const [key, expected] of walk) {
      await page.keyboard.press(key);
      expect(await selectedText(page)).toBe(expected);
    }
    await field(page).fill("See [the guide](https://example.com)");
    await page.keyboard.press("Tab");
    expect(await page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).not.toBe("Message");
  });

  it("while a reply streams: Enter sends nothing and keeps the chips, Ctrl+Enter queues the text and clears it", async () => {
    await script([{ match: "slow one", text: Array.from({ length: 400 }, (_, i) => `word${i}`).join(" "), delayMs: 150 }]);
    const page = await openPage();
    await field(page).fill("slow one");
    await field(page).press("Enter");
    await page.getByRole("button", { name: "Stop" }).waitFor();
    await page.locator('input[aria-label="Upload files"]').setInputFiles([file("notes.txt", "text/plain", 10)]);
    await field(page).fill("second question");
    await field(page).press("Enter");
    expect(await field(page).inputValue()).toBe("second question");
    expect(await chipNames(page)).toEqual(["Remove notes.txt"]);
    await field(page).press("Control+Enter");
    expect(await field(page).inputValue()).toBe("");
    expect(await chipNames(page)).toEqual(["Remove notes.txt"]);
    await page.getByText("second question").first().waitFor();
    await page.getByRole("button", { name: "Stop" }).click();
    await idle(page);
  });

  it("while a reply streams, the beam runs round the composer a few moves a second, never each frame, and goes with the reply", async () => {
    await script([{ match: "slow beam", text: Array.from({ length: 400 }, (_, i) => `word${i}`).join(" "), delayMs: 150 }]);
    const page = await openPage();
    await field(page).fill("slow beam");
    await field(page).press("Enter");
    await page.getByRole("button", { name: "Stop" }).waitFor();
    const beam = await page.evaluate(async () => {
      const light = document.querySelector<HTMLElement>("[data-slot=border-beam] > *")!;
      const moves: number[] = [];
      const began = performance.now();
      // Five moves, however long a busy machine takes to make them.
      await new Promise<void>((resolve) => {
        const watching = new MutationObserver(() => {
          moves.push(Number.parseFloat(light.style.offsetDistance));
          if (moves.length === 5) {
            watching.disconnect();
            resolve();
          }
        });
        watching.observe(light, { attributes: true, attributeFilter: ["style"] });
      });
      return { moves, ms: performance.now() - began, animations: light.getAnimations().length };
    });
    // Each move goes further round (the path's end wraps to its start once at most).
    const forward = beam.moves.filter((value, i) => i > 0 && value > beam.moves[i - 1]).length;
    expect(forward).toBeGreaterThanOrEqual(beam.moves.length - 2);
    // No more moves than the rate allows in the time they took, whatever the frame rate.
    expect(beam.moves.length).toBeLessThanOrEqual(Math.ceil((beam.ms * BEAM_MOVES_PER_SECOND) / 1000) + 1);
    expect(beam.animations).toBe(0);
    await page.getByRole("button", { name: "Stop" }).click();
    await idle(page);
    expect(await page.locator("[data-slot=border-beam]").count()).toBe(0);
  });

  it("Backspace in an empty field drops the last file; Enter during text composition sends nothing", async () => {
    const page = await openPage();
    await page.locator('input[aria-label="Upload files"]').setInputFiles([file("a.txt", "text/plain", 3), file("b.txt", "text/plain", 3)]);
    await field(page).click();
    await page.keyboard.press("Backspace");
    expect(await chipNames(page)).toEqual(["Remove a.txt"]);
    const cdp = await page.context().newCDPSession(page);
    await cdp.send("Input.imeSetComposition", { text: "にほ", selectionStart: 2, selectionEnd: 2 });
    await page.keyboard.press("Enter");
    await cdp.send("Input.insertText", { text: "にほん" });
    expect(await field(page).inputValue()).toContain("にほん");
    expect(await chipNames(page)).toEqual(["Remove a.txt"]);
    expect(await controller(page, "return vuri.active === null && vuri.streaming === false")).toBe(true);
  });
});

describe("picking files and photos", () => {
  it("takes a file of exactly 10 MB, leaves out one byte more, and names the limit when all are too large", async () => {
    const page = await openPage();
    const input = page.locator('input[aria-label="Upload files"]');
    // From disk: handing Chromium 10 MB buffers over the wire takes longer than a test may.
    const onDisk = (name: string, size: number) => {
      const path = join(scratch, name);
      writeFileSync(path, Buffer.alloc(size, 0x61));
      return path;
    };
    await input.setInputFiles([onDisk("exact.txt", 10_485_760), onDisk("over.txt", 10_485_761)]);
    expect(await chipNames(page)).toEqual(["Remove exact.txt"]);
    await expect(page.getByText("Files must be under 10 MB.").count()).resolves.toBe(0);
    await input.setInputFiles([onDisk("huge.txt", 10_485_761)]);
    await page.getByText("Files must be under 10 MB.").waitFor();
    expect(await chipNames(page)).toEqual(["Remove exact.txt"]);
  });

  it("takes twenty photos at once, shown as thumbnails, each removable by name", async () => {
    const page = await openPage();
    const photo = await pngFile(page, "p.png", 8, 8);
    await page.locator('input[aria-label="Upload files"]').setInputFiles(Array.from({ length: 20 }, (_, i) => ({ ...photo, name: `photo${i + 1}.png` })));
    expect(await page.locator('[data-slot="composer-photo"] img').count()).toBe(20);
    await page.getByRole("button", { name: "Remove photo7.png" }).focus();
    await page.keyboard.press("Enter");
    expect(await chips(page).count()).toBe(19);
  });

  it("fits photos to 1280 px as JPEG and leaves small JPEGs, GIFs and tiny PNGs as they are", async () => {
    const page = await openPage();
    const results = await page.evaluate(async () => {
      const prepare = (window as unknown as { __prepareImage(url: string, type: string): Promise<{ url: string; mediaType: string }> }).__prepareImage;
      const draw = (w: number, h: number, type: string) => {
        const canvas = document.createElement("canvas");
        canvas.width = w;
        canvas.height = h;
        const context = canvas.getContext("2d")!;
        const pixels = context.createImageData(w, h);
        // Noise, so the PNG is large and its JPEG form shorter.
        for (let i = 0; i < pixels.data.length; i++) pixels.data[i] = (i * 2_654_435_761) >>> 24;
        context.putImageData(pixels, 0, 0);
        return canvas.toDataURL(type, 0.9);
      };
      const size = (url: string) =>
        new Promise<string>((resolve) => {
          const image = new Image();
          image.onload = () => resolve(`${image.naturalWidth}x${image.naturalHeight}`);
          image.src = url;
        });
      const gif = "data:image/gif;base64,R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==";
      const cases: [string, string, string][] = [
        ["big png", draw(2000, 1000, "image/png"), "image/png"],
        ["small jpeg", draw(800, 600, "image/jpeg"), "image/jpeg"],
        ["gif", gif, "image/gif"],
        ["tiny png", draw(2, 2, "image/png"), "image/png"],
      ];
      const out: Record<string, { type: string; size: string; same: boolean }> = {};
      for (const [name, url, type] of cases) {
        const prepared = await prepare(url, type);
        out[name] = { type: prepared.mediaType, size: await size(prepared.url), same: prepared.url === url };
      }
      return out;
    });
    expect(results).toEqual({
      "big png": { type: "image/jpeg", size: "1280x640", same: false },
      "small jpeg": { type: "image/jpeg", size: "800x600", same: true },
      gif: { type: "image/gif", size: "1x1", same: true },
      "tiny png": { type: "image/png", size: "2x2", same: true },
    });
  });

  it("sends a text file's contents packed into the prompt and names a file it cannot read", async () => {
    await script([{ match: "what is in it", text: "A list." }]);
    const page = await openPage();
    await page.locator('input[aria-label="Upload files"]').setInputFiles([
      { name: "list.md", mimeType: "text/markdown", buffer: Buffer.from("- milk\n- eggs") },
      file("tool.exe", "application/octet-stream", 20),
    ]);
    await sendAndWait(page, "what is in it");
    // Reading the files comes before the request, so the Submit button alone can show before anything is sent.
    await page.getByText("A list.").waitFor();
    await page.getByText("Couldn't read tool.exe. Try a text file, Office document, photo, or an unlocked PDF with selectable text.").waitFor();
    const request = (await llama.chatRequests()).find((r) => JSON.stringify(r).includes("what is in it"));
    const user = request.messages.filter((m: { role: string }) => m.role === "user").at(-1);
    expect(JSON.stringify(user.content)).toContain("Attached: list.md\\n```\\n- milk\\n- eggs\\n```");
    expect(await chipNames(page)).toEqual([]);
  });
});

describe("editing a message with a photo", () => {
  /** The photos of the last user message of the chat server's requests, as data URLs. */
  const sentPhotos = async (text: string) => {
    // The first request that holds the text is the reply's; the title and memory passes come after it.
    const request = (await llama.chatRequests()).find((r) => JSON.stringify(r).includes(text));
    const user = request.messages.filter((m: { role: string }) => m.role === "user").at(-1);
    return (Array.isArray(user.content) ? user.content : []).filter((part: { type: string }) => part.type === "image_url").map((part: { image_url: { url: string } }) => part.image_url.url);
  };
  const shownPhotos = (page: Page) => page.locator('[data-slot="message"][data-role="user"] img').count();

  it("sends the photo again with the edited text, keeps it in the chat, and leaves it out once removed", async () => {
    await script([
      { match: "what colour", text: "Green." },
      { match: "which colour", text: "Still green." },
      { match: "no photo now", text: "Nothing to see." },
    ]);
    const page = await openPage();
    await page.locator('input[aria-label="Upload files"]').setInputFiles([await pngFile(page, "leaf.png", 8, 8)]);
    await sendAndWait(page, "what colour is it?");
    await page.getByText("Green.").waitFor();
    const [first] = await sentPhotos("what colour is it?");
    expect(first).toMatch(/^data:image\/png;base64,/);

    await page.getByRole("button", { name: "Edit this message" }).click();
    expect(await field(page).inputValue()).toBe("what colour is it?");
    await page.locator('[data-slot="composer-chips"] [data-slot="composer-photo"] img[alt="leaf.png"]').waitFor();
    expect(await chipNames(page)).toEqual(["Remove leaf.png"]);
    mkdirSync(SCREENSHOT_DIR, { recursive: true });
    await page.screenshot({ path: join(SCREENSHOT_DIR, "composer-edit-photo-light.png") });
    await sendAndWait(page, "which colour is it?");
    await page.getByText("Still green.").waitFor();
    expect(await sentPhotos("which colour is it?")).toEqual([first]);
    expect(await shownPhotos(page)).toBe(1);
    expect(await chipNames(page)).toEqual([]);

    await page.getByRole("button", { name: "Edit this message" }).click();
    await page.getByRole("button", { name: "Remove leaf.png" }).click();
    await sendAndWait(page, "no photo now");
    await page.getByText("Nothing to see.").waitFor();
    expect(await sentPhotos("no photo now")).toEqual([]);
    expect(await shownPhotos(page)).toBe(0);
  });

  it("sends a kept photo with no text typed", async () => {
    await script([{ match: "describe", text: "A square." }, { match: { lastRole: "user" }, text: "Again a square." }]);
    const page = await openPage("dark");
    await page.locator('input[aria-label="Upload files"]').setInputFiles([await pngFile(page, "square.png", 8, 8)]);
    await sendAndWait(page, "describe");
    await page.getByText("A square.").waitFor();
    await page.getByRole("button", { name: "Edit this message" }).click();
    await field(page).fill("");
    await page.locator('[data-slot="composer-photo"] img[alt="square.png"]').waitFor();
    mkdirSync(SCREENSHOT_DIR, { recursive: true });
    await page.screenshot({ path: join(SCREENSHOT_DIR, "composer-edit-photo-dark.png") });
    await page.getByRole("button", { name: "Submit" }).click();
    await page.getByText("Again a square.").waitFor();
    expect(await shownPhotos(page)).toBe(1);
  });
});

describe("the options menu and the prompt library", () => {
  const state = async (page: Page, role: "menuitem" | "menuitemcheckbox", name: string) =>
    (await page.getByRole(role, { name, exact: false }).first().getAttribute("data-disabled")) === null ? "on" : "off";

  it.each([
    ["a normal chat", "", { files: "on", image: "off", web: "on", cloud: "on", connectors: true }],
    ["a private chat", "vuri.togglePrivate()", { files: "on", image: "off", web: "off", cloud: "off", connectors: false }],
    ["image mode", "vuri.setImageMode(true)", { files: "off", image: "off", web: "off", cloud: "off", connectors: true }],
  ])("offers what fits %s", async (_name, setUpCall, expected) => {
    const page = await openPage();
    if (setUpCall) await controller(page, setUpCall);
    await page.getByRole("button", { name: "Add or change options" }).click();
    await page.getByRole("menu").waitFor();
    expect({
      files: await state(page, "menuitem", "Add files or photos"),
      image: await state(page, "menuitem", setUpCall.includes("ImageMode") ? "Back to chat" : "Create image"),
      web: await state(page, "menuitemcheckbox", "Web search"),
      cloud: await state(page, "menuitemcheckbox", "Use cloud for this chat"),
      connectors: (await page.getByRole("menuitem", { name: "Connectors" }).count()) > 0,
    }).toEqual(expected);
    if (!setUpCall) await page.getByText("Morvo AI app only").waitFor();
    const axe = await new AxeBuilder({ page }).include('[role="menu"]').analyze();
    expect(axe.violations.map((v) => v.id)).toEqual([]);
  });

  it("puts a chosen prompt in the draft with its first placeholder selected, and limits the search", async () => {
    const page = await openPage();
    await page.getByRole("button", { name: "Add or change options" }).click();
    await page.getByRole("menuitem", { name: "Prompt library" }).hover();
    const search = page.getByRole("textbox", { name: "Search prompts" });
    await search.waitFor();
    expect(await page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("Search prompts");
    await search.fill("e");
    expect(await page.getByRole("group", { name: "Matching prompts" }).getByRole("menuitem").count()).toBe(50);
    await search.fill("zzzqqq");
    await page.getByText("No prompts match “zzzqqq”.").waitFor();
    await search.fill("meeting notes action");
    const axe = await new AxeBuilder({ page }).include('[data-slot="prompt-library-picker"]').analyze();
    expect(axe.violations.map((v) => v.id)).toEqual([]);
    await page.getByRole("menuitem", { name: /Meeting notes → action items/ }).click();
    await page.waitForFunction(() => document.activeElement?.getAttribute("aria-label") === "Message");
    expect(await field(page).inputValue()).toMatch(/^Here are the raw notes from a team meeting: \[PASTE NOTES\]\./);
    await page.waitForFunction(() => {
      const element = document.activeElement as HTMLTextAreaElement;
      return element.value.slice(element.selectionStart, element.selectionEnd) === "[PASTE NOTES]";
    });
  });
});

describe("replying to a passage", () => {
  const LONG = Array.from({ length: 500 }, (_, i) => `w${String(i).padStart(3, "0")}`).join(" ");

  async function twoReplies(page: Page, more: object[] = []) {
    await script([
      ...more,
      { match: "first question", text: `${LONG}\n\nSecond paragraph here.`, chunk: 400 },
      { match: "second question", text: `Another reply body.\n\n${LONG}`, chunk: 400 },
    ]);
    await sendAndWait(page, "first question");
    await sendAndWait(page, "second question");
  }
  const scopes = (page: Page) => page.locator("[data-reply-scope]");
  const button = (page: Page) => page.locator('[data-slot="selection-reply-button"]');
  const popover = (page: Page) => page.getByRole("dialog", { name: "Reply to the highlighted text" });

  it("offers no reply across two replies or in the user's own message", async () => {
    const page = await openPage();
    await twoReplies(page);
    const from = await scopes(page).nth(0).getByText("Second paragraph here.").boundingBox();
    const to = await scopes(page).nth(1).getByText("Another reply body.").boundingBox();
    await page.mouse.move(from!.x + 2, from!.y + from!.height / 2);
    await page.mouse.down();
    await page.mouse.move(to!.x + 40, to!.y + to!.height / 2, { steps: 8 });
    await page.mouse.up();
    await page.waitForTimeout(200);
    expect(await page.evaluate(() => window.getSelection()?.toString().length ?? 0)).toBeGreaterThan(10);
    expect(await button(page).count()).toBe(0);
    await page.locator('[data-slot="user-bubble"]').first().click({ clickCount: 3 });
    await page.waitForTimeout(200);
    expect(await button(page).count()).toBe(0);
  });

  it("stages a long passage cut to 2000 characters with the typed reply, and the model reads it as a quote", async () => {
    const page = await openPage();
    await twoReplies(page, [{ match: "why?", text: "Because." }]);
    await scopes(page).nth(0).getByText("w000", { exact: false }).click({ clickCount: 3 });
    await button(page).click();
    await popover(page).waitFor();
    const axe = await new AxeBuilder({ page }).include('[data-slot="selection-reply-popover"]').analyze();
    expect(axe.violations.map((v) => v.id)).toEqual([]);
    expect(await page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("Reply to this selection");
    await page.keyboard.type("why?");
    await page.keyboard.press("Enter");
    await popover(page).waitFor({ state: "detached" });
    const preview = page.locator('[data-slot="quote-preview"]');
    await preview.getByText("With reply").waitFor();
    await field(page).press("Enter");
    await idle(page);
    await page.getByText("Because.").waitFor();
    const request = (await llama.chatRequests()).find((r) => JSON.stringify(r).includes("why?"));
    const user = request.messages.filter((m: { role: string }) => m.role === "user").at(-1);
    const text = typeof user.content === "string" ? user.content : user.content.map((p: { text?: string }) => p.text ?? "").join("");
    const quoted = LONG.slice(0, 1999);
    expect(text).toContain(`> ${quoted}…\n\nwhy?`);
  });

  it("opens below a passage near the top, and scrolling closes it without keeping the reply", async () => {
    const page = await openPage();
    await twoReplies(page);
    const paragraph = scopes(page).nth(0).getByText("Second paragraph here.");
    await paragraph.evaluate((element) => element.scrollIntoView({ block: "start" }));
    await page.waitForTimeout(100);
    await paragraph.click({ clickCount: 3 });
    await button(page).click();
    await popover(page).waitFor();
    const passage = await paragraph.boundingBox();
    const box = await popover(page).boundingBox();
    expect(box!.y).toBeGreaterThanOrEqual(passage!.y + passage!.height);
    await page.keyboard.type("kept?");
    await page.mouse.move(500, 300);
    await page.mouse.wheel(0, -300);
    await popover(page).waitFor({ state: "detached" });
    expect(await button(page).count()).toBe(0);
    expect(await page.locator('[data-slot="quote-preview"]').count()).toBe(0);
  });
});

describe("screenshots", () => {
  it.each(["light", "dark"] as const)("chips, quote preview, menu and picker in %s", async (colorScheme) => {
    await script([{ match: "plan", text: "Here is a plan with a passage worth quoting. It has two sentences." }]);
    const page = await openPage(colorScheme);
    await sendAndWait(page, "plan the week");
    await page.locator("[data-reply-scope]").first().getByText("Here is a plan", { exact: false }).click({ clickCount: 3 });
    await page.locator('[data-slot="selection-reply-button"]').click();
    await page.keyboard.type("Shorter, please");
    await page.keyboard.press("Enter");
    const folder = join(scratch, `project-${colorScheme}`);
    mkdirSync(join(folder, "src"), { recursive: true });
    writeFileSync(join(folder, "src", "main.ts"), "export const answer = 42;\n");
    writeFileSync(join(folder, "README.md"), "# Project\n");
    await page.locator('input[aria-label="Upload folder"]').setInputFiles(folder);
    const photo = await pngFile(page, "beach.png", 120, 80);
    await page.locator('input[aria-label="Upload files"]').setInputFiles([
      photo,
      { name: "quarterly-report.pdf", mimeType: "application/pdf", buffer: Buffer.from("%PDF-1.4") },
      { name: "notes.md", mimeType: "text/markdown", buffer: Buffer.from("# Notes") },
    ]);
    await field(page).fill("Compare these with the plan");
    expect(await chipNames(page)).toEqual([
      "Remove beach.png",
      "Remove quarterly-report.pdf",
      "Remove notes.md",
      `Remove project-${colorScheme}/ (2 files)`,
    ]);
    const axe = await new AxeBuilder({ page }).include('[data-slot="composer"]').analyze();
    expect(axe.violations.map((v) => v.id)).toEqual([]);
    mkdirSync(SCREENSHOT_DIR, { recursive: true });
    await page.screenshot({ path: join(SCREENSHOT_DIR, `composer-chips-${colorScheme}.png`) });
    await page.getByRole("button", { name: "Add or change options" }).click();
    await page.getByRole("menuitem", { name: "Prompt library" }).hover();
    await page.getByRole("textbox", { name: "Search prompts" }).waitFor();
    await page.getByRole("button", { name: /Marketing & Growth/ }).hover();
    await page.waitForTimeout(300);
    await page.screenshot({ path: join(SCREENSHOT_DIR, `composer-menu-${colorScheme}.png`) });
  });
});
