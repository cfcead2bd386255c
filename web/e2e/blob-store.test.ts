// The blob store in Debian's Chromium, on a blank page of its own that loads only the store's module.
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { setUpModulePage } from "./harness";

type BlobModule = typeof import("@/engine/images/blob-store");
declare global {
  interface Window {
    blobs: BlobModule;
  }
}

const modulePage = setUpModulePage(fileURLToPath(new URL("../engine/images/blob-store.ts", import.meta.url)), "blobs");

async function open(page: Page): Promise<Page> {
  await page.goto(modulePage.url);
  await page.waitForFunction(() => window.blobs !== undefined);
  return page;
}

const PICTURE = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUg==";

describe("blob store", () => {
  it("stores a picture once and a fresh page reads it from the database", async () => {
    const context = await modulePage.browser.newContext();
    const page = await open(await context.newPage());
    const id = await page.evaluate((picture) => window.blobs.putBlob(picture), PICTURE);
    expect(id).toMatch(/^blob_[0-9a-f]{16}$/);
    expect(await page.evaluate((blobId) => window.blobs.getBlob(blobId), id)).toBe(PICTURE);
    const stored = await page.evaluate(
      () =>
        new Promise<{ version: number; stores: string[] }>((resolve, reject) => {
          const request = indexedDB.open("vuri-blobs");
          request.onsuccess = () => {
            const db = request.result;
            resolve({ version: db.version, stores: [...db.objectStoreNames] });
            db.close();
          };
          request.onerror = () => reject(request.error);
        }),
    );
    expect(stored).toEqual({ version: 1, stores: ["blobs"] });

    const fresh = await open(await context.newPage());
    expect(await fresh.evaluate((blobId) => window.blobs.getBlob(blobId), id)).toBe(PICTURE);
    expect(await fresh.evaluate(() => window.blobs.getBlob("blob_0000000000000000"))).toBeUndefined();
    await context.close();
  });

  it("still answers the id and serves the picture from memory until reload when the database cannot be opened", async () => {
    const context = await modulePage.browser.newContext();
    const page = await open(await context.newPage());
    // A newer database of the same name: opening version 1 fails.
    await page.evaluate(
      () =>
        new Promise<void>((resolve, reject) => {
          const request = indexedDB.open("vuri-blobs", 2);
          request.onsuccess = () => {
            request.result.close();
            resolve();
          };
          request.onerror = () => reject(request.error);
        }),
    );
    const outcome = await page.evaluate(async (picture) => {
      const stored = window.blobs.storeBlob(picture);
      return { id: stored.id, saved: await stored.saved, read: await window.blobs.getBlob(stored.id) };
    }, PICTURE);
    expect(outcome).toEqual({ id: expect.stringMatching(/^blob_/), saved: false, read: PICTURE });
    expect(await page.evaluate((picture) => window.blobs.putBlob(picture), PICTURE)).toMatch(/^blob_/);

    await page.reload();
    await page.waitForFunction(() => window.blobs !== undefined);
    expect(await page.evaluate((blobId) => window.blobs.getBlob(blobId), outcome.id)).toBeUndefined();
    await context.close();
  });
});
