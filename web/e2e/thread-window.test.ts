// A long chat in Chromium, on the message actions' page: only the messages near the screen are in the page,
// yet the reader meets the chat as if all were: it opens on its end, Home and End reach the first and last
// message, the wheel moves the messages by exactly what it scrolled while rows of unforeseen heights are
// drawn above, a message fades in once and not again when it comes back, and copy and edit work on messages
// that were off screen. (Replying to a selection after scrolling is the window's long-thread journey's.)
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import type { Message, Thread } from "@/records/controller-types";
import { ROW_MARGIN_PX } from "@/ui/thread/row-window";
import { setUpTestPage } from "./harness";

const testPage = setUpTestPage("actions");

const COUNT = 3_000;

/** Answers of very different heights, so that no estimate fits them: one line, a few paragraphs, a list and code. */
function answer(index: number): string {
  if (index % 7 === 3) return `Answer ${index}:\n\n${"A longer paragraph that wraps over several lines of the column. ".repeat(12)}\n\n- one\n- two\n- three\n\n\`\`\`ts\nconst n = ${index};\n\`\`\``;
  if (index % 5 === 1) return `Answer ${index}: two short paragraphs.\n\nThe second one.`;
  return `Answer ${index}.`;
}

function longChat(): Thread {
  const messages: Message[] = Array.from({ length: COUNT }, (_, index) =>
    index % 2 === 0
      ? { id: `m${index}`, role: "user", text: `Question ${index}?`, createdAt: index }
      : { id: `m${index}`, role: "assistant", text: answer(index), createdAt: index, label: "cloud" },
  );
  return { id: "long", title: "A long chat", updatedAt: COUNT, messages };
}

async function openPage(): Promise<Page> {
  const context = await testPage.context({ colorScheme: "light", viewport: { width: 1100, height: 900 } });
  await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: testPage.origin });
  const page = await context.newPage();
  await page.goto(testPage.address(new URLSearchParams({ cloud: "" })));
  return page;
}

async function openLongChat(): Promise<Page> {
  const page = await openPage();
  await page.evaluate((thread) => (window as unknown as { __load(threads: Thread[]): void }).__load([thread]), longChat());
  await page.locator('[data-slot="message"]').first().waitFor();
  return page;
}

/**
 * What the chat shows: the messages in the page, those on screen, and where each on-screen one stands. Given
 * the scroll position before a wheel step or key press, it first waits for the scroll to leave it and then
 * to hold still for a few frames (in the same round trip: a loaded machine pays for each).
 */
const look = (page: Page, from: number | null) =>
  page.evaluate(async (from) => {
    const scroller = document.querySelector<HTMLElement>('[data-slot="thread-scroll"]')!;
    if (from !== null) {
      while (scroller.scrollTop === from) await new Promise((done) => scroller.addEventListener("scroll", done, { once: true }));
      let last = scroller.scrollTop;
      for (let still = 0; still < 5; ) {
        await new Promise((done) => requestAnimationFrame(done));
        if (scroller.scrollTop === last) still++;
        else [last, still] = [scroller.scrollTop, 0];
      }
    }
    const area = scroller.getBoundingClientRect();
    const messages = [...document.querySelectorAll<HTMLElement>('[data-slot="message"]')];
    const visible = messages.filter((m) => {
      const box = m.getBoundingClientRect();
      return box.height > 0 && box.bottom > area.top && box.top < area.bottom;
    });
    return {
      inPage: messages.map((m) => m.dataset.messageId!),
      onScreen: visible.map((m) => m.dataset.messageId!),
      tops: Object.fromEntries(visible.map((m) => [m.dataset.messageId!, m.getBoundingClientRect().top])),
      scrollTop: scroller.scrollTop,
      height: scroller.scrollHeight,
    };
  }, from);

const shown = (page: Page) => look(page, null);
/** What the chat shows once a scroll that started at `from` has come to rest. */
const settledAfterScroll = (page: Page, from: number) => look(page, from);

const index = (id: string) => Number(id.slice(1));
const consecutive = (ids: string[]) => ids.every((id, i) => i === 0 || index(id) === index(ids[i - 1]) + 1);

describe("a chat of 3,000 messages", () => {
  // Each step waits for its scroll's last frame: the time limit is for a hang, not for a loaded machine's pace.
  it("opens on its end with only the rows near the screen in the page; Home, End and Page Up reach every part", { timeout: 300_000 }, async () => {
    const page = await openLongChat();
    await expect.poll(async () => (await shown(page)).onScreen.at(-1)).toBe(`m${COUNT - 1}`);
    let view = await shown(page);
    expect(view.inPage.length).toBeLessThan(COUNT / 10);
    expect(consecutive(view.inPage)).toBe(true);
    expect(view.inPage.at(-1)).toBe(`m${COUNT - 1}`);

    // The keys scroll the chat once the reader has clicked into it.
    await page.locator(`[data-message-id="m${COUNT - 2}"] [data-slot="user-bubble"]`).click();
    await page.keyboard.press("Home");
    await expect.poll(async () => (await shown(page)).onScreen[0], { timeout: 20_000 }).toBe("m0");
    view = await shown(page);
    expect(view.scrollTop).toBe(0);
    expect(view.inPage.length).toBeLessThan(COUNT / 10);
    expect(consecutive(view.onScreen)).toBe(true);

    await page.keyboard.press("End");
    await expect.poll(async () => (await shown(page)).onScreen.at(-1), { timeout: 20_000 }).toBe(`m${COUNT - 1}`);

    // Dragging the scroll bar to either end is a jump of the scroll position there, past rows never drawn.
    const jump = (to: "top" | "bottom") =>
      page.evaluate((where) => {
        const scroller = document.querySelector<HTMLElement>('[data-slot="thread-scroll"]')!;
        scroller.scrollTop = where === "top" ? 0 : scroller.scrollHeight;
      }, to);
    await jump("top");
    await expect.poll(async () => (await shown(page)).onScreen[0], { timeout: 20_000 }).toBe("m0");
    await jump("bottom");
    await expect.poll(async () => (await shown(page)).onScreen.at(-1), { timeout: 20_000 }).toBe(`m${COUNT - 1}`);

    // Page Up shows the messages just above, each page overlapping the last: nothing is skipped.
    let previous = await shown(page);
    for (let press = 0; press < 8; press++) {
      await page.keyboard.press("PageUp");
      const view = await settledAfterScroll(page, previous.scrollTop);
      const now = view.onScreen;
      expect(consecutive(now)).toBe(true);
      expect(index(now[0])).toBeLessThan(index(previous.onScreen[0]));
      expect(index(now.at(-1)!)).toBeGreaterThanOrEqual(index(previous.onScreen[0]) - 1);
      previous = view;
    }
  });

  it("draws only the rows that fill a screen for the chat's first frame, and the margin above them after it", async () => {
    const page = await openPage();
    /** How far above the chat's screen its first drawn row starts, in pixels. */
    const reachAbove = () =>
      page.evaluate(() => {
        const area = document.querySelector<HTMLElement>('[data-slot="thread-scroll"]')!.getBoundingClientRect();
        return area.top - document.querySelector('[data-slot="message"]')!.getBoundingClientRect().top;
      });
    // Looked at in the first frame that has messages.
    const first = await page.evaluate(async (thread) => {
      (window as unknown as { __load(threads: Thread[]): void }).__load([thread]);
      while (!document.querySelector('[data-slot="message"]')) await new Promise((done) => requestAnimationFrame(done));
      const area = document.querySelector<HTMLElement>('[data-slot="thread-scroll"]')!.getBoundingClientRect();
      const boxes = [...document.querySelectorAll('[data-slot="message"]')].map((m) => m.getBoundingClientRect());
      return { reach: (area.top - boxes[0].top) / area.height, onScreen: boxes.filter((box) => box.bottom > area.top && box.top < area.bottom).length };
    }, longChat());
    expect(first.onScreen).toBeGreaterThan(1);
    // The window's height in rows of the height assumed: less than a screen beyond the chat's own.
    expect(first.reach).toBeLessThan(1);
    // Then at least the half of the margin that the rows keep drawn while the reader scrolls.
    await expect.poll(reachAbove).toBeGreaterThanOrEqual(ROW_MARGIN_PX / 2);
    expect((await shown(page)).onScreen.at(-1)).toBe(`m${COUNT - 1}`);
  });

  // Sixty wheel steps, each waited for to its last frame: the time limit is for a hang, not for the pace of a
  // loaded machine.
  it("moves the messages by exactly what the wheel scrolled while rows of unforeseen heights are drawn above", { timeout: 600_000 }, async () => {
    const page = await openLongChat();
    await expect.poll(async () => (await shown(page)).onScreen.at(-1)).toBe(`m${COUNT - 1}`);
    // The messages on screen fade in from a few pixels up: a place taken while they move is off by that.
    await page.evaluate(() =>
      Promise.all(document.getAnimations().filter((a) => (a as CSSAnimation).animationName === "message-appear").map((a) => a.finished)),
    );
    const box = (await page.locator('[data-slot="thread-scroll"]').boundingBox())!;
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    const moves: number[] = [];
    const drawnAbove = new Set<string>();
    let before = await shown(page);
    for (let step = 0; step < 60; step++) {
      await page.mouse.wheel(0, -500);
      const after = await settledAfterScroll(page, before.scrollTop);
      const common = before.onScreen.find((id) => id in after.tops)!;
      expect(common, `a message stays on screen through step ${step}`).toBeDefined();
      moves.push(Math.round(after.tops[common] - before.tops[common]));
      for (const id of after.inPage) if (!before.inPage.includes(id)) drawnAbove.add(id);
      before = after;
    }
    expect(moves).toEqual(moves.map(() => 500));
    // The rows drawn on the way were the long answers as well as the one-liners: their heights could not
    // all match what their spacer assumed.
    expect([...drawnAbove].filter((id) => index(id) % 7 === 3).length).toBeGreaterThan(5);
    expect([...drawnAbove].filter((id) => index(id) % 7 !== 3).length).toBeGreaterThan(5);
  });

  it("fades a message in when the chat opens, not again when it comes back or is first scrolled to", async () => {
    const page = await openLongChat();
    const last = `m${COUNT - 1}`;
    // The fading frame runs the style's animation; a row simply drawn has none.
    const fades = (id: string) => page.locator(`[data-message-id="${id}"]`).evaluate((m) => getComputedStyle(m.parentElement!).animationName === "message-appear");
    await expect.poll(async () => (await shown(page)).onScreen.at(-1)).toBe(last);
    expect(await fades(last)).toBe(true);

    await page.locator(`[data-message-id="${last}"] [data-reply-scope]`).click();
    await page.keyboard.press("Home");
    await expect.poll(async () => (await shown(page)).onScreen[0], { timeout: 20_000 }).toBe("m0");
    expect((await shown(page)).inPage).not.toContain(last);
    expect(await fades("m0")).toBe(false);

    await page.keyboard.press("End");
    await expect.poll(async () => (await shown(page)).onScreen.at(-1), { timeout: 20_000 }).toBe(last);
    expect(await fades(last)).toBe(false);
  });

  // The fade's frames are painted without a GPU in the desktop window: a blur there covers the whole message.
  it("fades a short message in blurred, and a reply longer than a screen without the blur", async () => {
    const page = await openPage();
    const tall = `${"A paragraph of the tall reply that wraps over a few lines of the column. ".repeat(12)}\n\n`.repeat(8);
    const thread: Thread = {
      id: "tall",
      title: "A tall reply",
      updatedAt: 3,
      messages: [
        { id: "q", role: "user", text: "Question?", createdAt: 0 },
        { id: "short", role: "assistant", text: "A short answer.", createdAt: 1, label: "cloud" },
        { id: "q2", role: "user", text: "And at length?", createdAt: 2 },
        { id: "tall", role: "assistant", text: tall, createdAt: 3, label: "cloud" },
      ],
    };
    await page.evaluate((loaded) => (window as unknown as { __load(threads: Thread[]): void }).__load([loaded]), thread);
    const fadeOf = (id: string) =>
      page.locator(`[data-message-id="${id}"]`).evaluate((message) => {
        const row = message.parentElement!;
        const animation = row.getAnimations().find((running) => (running as CSSAnimation).animationName?.startsWith("message-appear"));
        return { name: getComputedStyle(row).animationName, animated: animation ? (animation.effect as KeyframeEffect).getKeyframes().flatMap((frame: Keyframe) => Object.keys(frame)) : [] };
      });
    await page.locator('[data-message-id="tall"]').waitFor();
    const tallFade = await fadeOf("tall");
    expect(tallFade.name).toBe("message-appear-sharp");
    expect(tallFade.animated).toEqual(expect.arrayContaining(["opacity", "transform"]));
    expect(tallFade.animated).not.toContain("filter");
    await page.locator('[data-message-id="q2"]').waitFor();
    const shortFade = await fadeOf("q2");
    expect(shortFade.name).toBe("message-appear");
    expect(shortFade.animated).toEqual(expect.arrayContaining(["opacity", "transform", "filter"]));
  });

  it("is back on its end after a call, with Home and End still reaching every part", async () => {
    const page = await openLongChat();
    const last = `m${COUNT - 1}`;
    await expect.poll(async () => (await shown(page)).onScreen.at(-1)).toBe(last);
    const setOnCall = (on: boolean) => page.evaluate((value) => (window as unknown as { __setOnCall(on: boolean): void }).__setOnCall(value), on);
    await setOnCall(true);
    await page.locator('[data-slot="voice-call"]').waitFor({ state: "attached" });
    await setOnCall(false);
    await page.locator('[data-slot="voice-call"]').waitFor({ state: "detached" });
    await expect.poll(async () => (await shown(page)).onScreen.at(-1)).toBe(last);

    // The chat's scroll area is a new one after the call screen: it must be the one that draws rows as it moves.
    await page.locator(`[data-message-id="${last}"] [data-reply-scope]`).click();
    await page.keyboard.press("Home");
    await expect.poll(async () => (await shown(page)).onScreen[0], { timeout: 20_000 }).toBe("m0");
    await page.keyboard.press("End");
    await expect.poll(async () => (await shown(page)).onScreen.at(-1), { timeout: 20_000 }).toBe(last);
  });

  it("copies and edits messages that were off screen when the chat opened", async () => {
    const page = await openLongChat();
    await expect.poll(async () => (await shown(page)).onScreen.at(-1)).toBe(`m${COUNT - 1}`);
    await page.locator(`[data-message-id="m${COUNT - 1}"] [data-reply-scope]`).click();
    await page.keyboard.press("Home");
    await expect.poll(async () => (await shown(page)).onScreen[0], { timeout: 20_000 }).toBe("m0");

    const first = page.locator('[data-message-id="m3"]');
    await first.hover();
    await first.getByRole("button", { name: "Copy message" }).click();
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(answer(3));

    await page.keyboard.press("End");
    const lastQuestion = page.locator(`[data-message-id="m${COUNT - 2}"]`);
    await lastQuestion.getByRole("button", { name: "Edit this message" }).click();
    await expect.poll(() => page.getByRole("textbox", { name: "Message" }).inputValue()).toBe(`Question ${COUNT - 2}?`);
  });
});

/** The page on a chat of one question and a reply of `reply`. */
async function openChatWithReply(reply: string): Promise<Page> {
  const thread: Thread = {
    id: "report",
    title: "A long report",
    updatedAt: 2,
    messages: [
      { id: "ask", role: "user", text: "Write the report.", createdAt: 1 },
      { id: "report", role: "assistant", text: reply, createdAt: 2, label: "cloud" },
    ],
  };
  const page = await openPage();
  await page.evaluate((value) => (window as unknown as { __load(threads: Thread[]): void }).__load([value]), thread);
  return page;
}

describe("a chat whose last reply is long", () => {
  it("opens on its end with the pieces there drawn, and the wheel moves the reply by what it scrolled while pieces above are drawn", { timeout: 600_000 }, async () => {
    const section = (n: number) =>
      `## Part ${n}\n\nThe **figures** for part ${n} match the [plan](https://example.org/${n}).\n\n- first point\n- second point\n  - nested\n\n` +
      `| A | B |\n| --- | --- |\n| ${n} | ${n + 1} |\n\n\`\`\`ts\nconst part = ${n};\n\`\`\`\n\n`;
    let text = "";
    for (let n = 0; text.length < 60_000; n++) text += section(n);
    const page = await openChatWithReply(`${text}The end of the report.`);
    await page.getByText("The end of the report.").waitFor();
    // The pieces laid out at other heights than assumed; the chat's end still ends the screen.
    await expect
      .poll(() =>
        page.evaluate(() => {
          const area = document.querySelector('[data-slot="thread-scroll"]')!.getBoundingClientRect();
          const end = document.querySelector('[data-slot="thread-end"]')!.getBoundingClientRect();
          return end.bottom <= area.bottom + 2 && end.bottom >= area.bottom - 16 && !document.querySelector("[data-reply-scope] [data-drawing]");
        }),
      )
      .toBe(true);
    const waiting = () => page.locator("[data-reply-scope] [data-waiting]").count();
    const waitingAtFirst = await waiting();
    // Only the pieces near the end were drawn: most of the reply waits above.
    expect(waitingAtFirst).toBeGreaterThan(10);

    /** Where each part's heading, first paragraph and code on screen stand, once a scroll from `from` has come to rest. */
    const headings = (from: number) =>
      page.evaluate(async (from) => {
        const scroller = document.querySelector<HTMLElement>('[data-slot="thread-scroll"]')!;
        while (scroller.scrollTop === from) await new Promise((done) => scroller.addEventListener("scroll", done, { once: true }));
        let last = scroller.scrollTop;
        for (let still = 0; still < 5; ) {
          await new Promise((done) => requestAnimationFrame(done));
          if (scroller.scrollTop === last && !document.querySelector("[data-reply-scope] [data-drawing]")) still++;
          else [last, still] = [scroller.scrollTop, 0];
        }
        const area = scroller.getBoundingClientRect();
        // A part's heading, its first paragraph and its code name the part: one of them is always on screen.
        const onScreen = [...document.querySelectorAll<HTMLElement>("[data-reply-scope] :is(h2, h2 + p, pre)")].filter((h) => {
          const box = h.getBoundingClientRect();
          return box.bottom > area.top && box.top < area.bottom;
        });
        return { scrollTop: scroller.scrollTop, tops: Object.fromEntries(onScreen.map((h) => [h.textContent!, h.getBoundingClientRect().top])) };
      }, from);
    const box = (await page.locator('[data-slot="thread-scroll"]').boundingBox())!;
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    let before = await headings(-1);
    const moves: number[] = [];
    for (let step = 0; step < 30; step++) {
      await page.mouse.wheel(0, -500);
      const after = await headings(before.scrollTop);
      const common = Object.keys(before.tops).find((name) => name in after.tops);
      expect(common, `a part stays on screen through step ${step}`).toBeDefined();
      moves.push(Math.round(after.tops[common!] - before.tops[common!]));
      before = after;
    }
    // Pieces above the screen were drawn on the way, at other heights than they stood at: the text on screen
    // moved by what the wheel scrolled and no more.
    expect(await waiting()).toBeLessThan(waitingAtFirst);
    // The scroll position is whole pixels and the pieces are laid out at fractions of one: the place held is
    // off by up to half a pixel, which rounds to one.
    expect(moves.map((move) => (Math.abs(move - 500) <= 1 ? 500 : move))).toEqual(moves.map(() => 500));
  });
});

describe("a long reply's pieces waiting to be drawn", () => {
  const prose = "Reading the **report** again, the team found that the [figures](https://example.org/q) for the third quarter matched the plan. ";
  // What the chat takes to be on screen, before the first frame and while it scrolls, comes from the heights
  // its pieces wait at: one assumed a fifth of its height seemed on screen and was drawn for nothing. Each
  // kind about 30 KB: a dozen pieces, those near the chat's start drawn once it is scrolled there.
  it.each([
    ["paragraphs", () => `${prose.repeat(6)}\n\n`],
    ["short lines", () => "A short line.\n".repeat(12) + "\n"],
    ["lists", () => "- an item of the list\n  - a nested item with **bold** words\n".repeat(6) + "\n"],
    ["tables", () => "| Name | Size | Note |\n| --- | --- | --- |\n" + "| small | 2 GB | fits |\n".repeat(8) + "\n"],
    ["code", () => "```ts\n" + "const value = compute(input, 42);\n".repeat(10) + "```\n\n"],
    ["one long line", () => prose],
  ])("stand at about the height they are drawn at: %s", async (_kind, block) => {
    let text = "";
    while (text.length < 30_000) text += block();
    const page = await openChatWithReply(`${text}\n\nThe end.`);
    await page.getByText("The end.").waitFor();
    await page.evaluate(() => (document.querySelector<HTMLElement>('[data-slot="thread-scroll"]')!.scrollTop = 0));
    await expect.poll(() => page.locator('[data-reply-scope] .reply-piece[data-piece="0"]:not([data-waiting])').count()).toBe(1);
    const heights = await page.evaluate(() =>
      [...document.querySelectorAll<HTMLElement>("[data-reply-scope] .reply-piece:not([data-waiting])")].map((piece) => {
        // Laid out even when off screen, where it would keep the height assumed.
        piece.style.contentVisibility = "visible";
        const assumed = parseFloat(piece.style.containIntrinsicSize.replace("auto", "")) * parseFloat(getComputedStyle(piece).fontSize);
        return piece.offsetHeight / assumed;
      }),
    );
    expect(heights.length).toBeGreaterThan(1);
    for (const ratio of heights) expect(ratio).toBeGreaterThan(0.7), expect(ratio).toBeLessThan(1.4);
  });
});
