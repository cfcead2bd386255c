// The copy of a picture sent back to the phone, made by Debian's Chromium's own image decoder and canvas
// JPEG encoder, on a blank page that loads only the handoff module.
import { fileURLToPath } from "node:url";
import { beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { IMAGE_UNREADABLE, MAX_PHONE_IMAGE_CHARS } from "@/engine/controller/handoff";
import { setUpModulePage } from "./harness";

type HandoffModule = typeof import("@/engine/controller/handoff");
declare global {
  interface Window {
    handoff: HandoffModule;
  }
}

const modulePage = setUpModulePage(fileURLToPath(new URL("../engine/controller/handoff.ts", import.meta.url)), "handoff");
let page: Page;

beforeAll(async () => {
  page = await (await modulePage.browser.newContext()).newPage();
  await page.goto(modulePage.url);
  await page.waitForFunction(() => window.handoff !== undefined);
});

interface Copy {
  length: number;
  prefix: string;
  width: number;
  height: number;
}

/**
 * Paints a picture in the page (a smooth gradient, or noise that JPEG can hardly compress), hands its PNG
 * data URL to the copy, and answers the copy's length, type and decoded size.
 */
function copyOf(kind: "gradient" | "noise", width: number, height: number): Promise<Copy> {
  return page.evaluate(
    async ({ kind, width, height }) => {
      const canvas = document.createElement("canvas");
      canvas.width = width;
      canvas.height = height;
      const context = canvas.getContext("2d")!;
      if (kind === "gradient") {
        const gradient = context.createLinearGradient(0, 0, width, height);
        gradient.addColorStop(0, "#1d4ed8");
        gradient.addColorStop(1, "#f59e0b");
        context.fillStyle = gradient;
        context.fillRect(0, 0, width, height);
      } else {
        // Each channel of each pixel fully on or off at random: the most detail a JPEG can be asked to keep.
        const pixels = context.createImageData(width, height);
        const random = new Uint8Array(65536);
        for (let i = 0; i < pixels.data.length; i++) {
          if (i % random.length === 0) crypto.getRandomValues(random);
          pixels.data[i] = i % 4 === 3 ? 255 : random[i % random.length] & 1 ? 255 : 0;
        }
        context.putImageData(pixels, 0, 0);
      }
      const copy = await window.handoff.phoneImageCopy(canvas.toDataURL("image/png"));
      const decoded = new Image();
      decoded.src = copy;
      await decoded.decode();
      return { length: copy.length, prefix: copy.slice(0, 23), width: decoded.naturalWidth, height: decoded.naturalHeight };
    },
    { kind, width, height },
  );
}

describe("the picture sent back to the phone", () => {
  it("is a JPEG of at most 400,000 characters at 768 pixels for an ordinary picture", async () => {
    const copy = await copyOf("gradient", 2048, 1536);
    expect(copy).toMatchObject({ prefix: "data:image/jpeg;base64,", width: 768, height: 576 });
    expect(copy.length).toBeLessThanOrEqual(MAX_PHONE_IMAGE_CHARS);
  });

  it("keeps a small picture at its own size", async () => {
    expect(await copyOf("gradient", 300, 200)).toMatchObject({ prefix: "data:image/jpeg;base64,", width: 300, height: 200 });
  });

  it("is made smaller than 768 pixels when a noisy picture doesn't fit", async () => {
    const copy = await copyOf("noise", 768, 768);
    expect(copy.prefix).toBe("data:image/jpeg;base64,");
    expect(copy.length).toBeLessThanOrEqual(MAX_PHONE_IMAGE_CHARS);
    expect(copy.width).toBeLessThan(768);
    expect([576, 432, 324, 243, 182]).toContain(copy.width);
    expect(copy.height).toBe(copy.width);
  });

  it.each([
    ["a data URL that isn't a picture", "data:image/png;base64,bm90IGEgcGljdHVyZQ=="],
    ["an empty text", ""],
  ])("fails with the unreadable sentence for %s", async (_name, url) => {
    const message = await page.evaluate((u) => window.handoff.phoneImageCopy(u).then(() => "made a copy", (e: Error) => e.message), url);
    expect(message).toBe(IMAGE_UNREADABLE);
  });
});
