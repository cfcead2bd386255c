// The call screen in Chromium on a fake controller and a fake of the host's speech: real key presses and
// clicks through a call, the failed call closed with Escape, the voice picker, a remount in the same moment,
// the page outside the desktop shell, a page without WebGL, and the call-ended bar.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import type { BrowserContextOptions, Page } from "playwright-core";
import { threadCallLength } from "@/ui/thread/call-length";
import { AURA_LEAST_SCALE } from "@/voice/aura-shader";
import { VOICE_NOT_SAVED } from "@/voice/voice-picker";
import { setUpTestPage } from "./harness";
import type { Recorded } from "./pages/voice-call-page";

const testPage = setUpTestPage("voice-call");

const SCREENSHOT_DIR = process.env.MORVO_SCREENSHOT_DIR ?? fileURLToPath(new URL("../../reports/screenshots/", import.meta.url));
const VOICE_KEY = "vuri:mac-apple-voice";
const VOICES = JSON.stringify([
  { id: "en-gb-native-1", name: "Alba", language: "en-GB" },
  { id: "en-us-native-2", name: "Jonah", language: "en-US" },
]);

interface Open {
  query?: Record<string, string>;
  /** Chromium here draws WebGL in software, slowly; only the cases about the aura keep it. */
  webgl?: boolean;
  colorScheme?: "light" | "dark";
  stored?: string;
  clock?: boolean;
  context?: BrowserContextOptions;
}

/** Runs in the page: canvases offer no WebGL context, as on a machine without one. */
function withoutWebGL() {
  const original = HTMLCanvasElement.prototype.getContext;
  HTMLCanvasElement.prototype.getContext = function (this: HTMLCanvasElement, kind: string, ...rest: unknown[]) {
    if (kind.startsWith("webgl") || kind === "experimental-webgl") return null;
    return (original as (...args: unknown[]) => unknown).call(this, kind, ...rest);
  } as typeof original;
}

async function openPage(options: Open = {}): Promise<{ page: Page; errors: string[] }> {
  const context = await testPage.context({ colorScheme: options.colorScheme ?? "light", viewport: { width: 1000, height: 900 }, ...options.context });
  // Paused from the start: left flowing, a slow look at the page lets the real time pass on the page's clock too.
  if (options.clock) {
    await context.clock.install();
    await context.clock.pauseAt(Date.now() + 1_000);
  }
  if (options.stored !== undefined) await context.addInitScript(([key, value]) => localStorage.setItem(key, value), [VOICE_KEY, options.stored]);
  if (!options.webgl) await context.addInitScript(withoutWebGL);
  const page = await context.newPage();
  const errors: string[] = [];
  page.on("pageerror", (error) => errors.push(error.message));
  await page.goto(testPage.address(new URLSearchParams(options.query ?? {})));
  return { page, errors };
}

const recorded = (page: Page) => page.evaluate(() => (window as unknown as { __recorded: Recorded }).__recorded);
const emit = (page: Page, kind: string, text = "", level = 0) =>
  page.evaluate(([k, t, l]) => (window as unknown as { __emit(k: string, t: string, l: number): void }).__emit(k, t, l), [kind, text, level] as const);
const callRoot = (page: Page) => page.locator('[data-slot="voice-call"]');
const status = (page: Page) => page.locator('[data-slot="voice-call-status"]');
const footer = (page: Page) => page.locator('[data-slot="voice-call-footer"]');

async function waitForState(page: Page, state: string): Promise<void> {
  await page.locator(`[data-slot="voice-call"][data-voice-state="${state}"]`).waitFor();
}

/** A call that has started and listens, with the voices reported. */
async function listeningCall(options: Open = {}): Promise<Page> {
  const { page } = await openPage(options);
  await expect.poll(async () => (await recorded(page)).commands.filter((c) => c.cmd === "speech_start").length).toBe(1);
  await emit(page, "voices", VOICES);
  await emit(page, "listening");
  await waitForState(page, "listening");
  return page;
}

/** The user asks; the reply streams in and its first sentence is being spoken. */
async function askAndHear(page: Page): Promise<void> {
  await emit(page, "partial", "what is the weather");
  await waitForState(page, "user-speaking");
  await emit(page, "transcript", "what is the weather like today");
  await waitForState(page, "assistant-speaking");
}

describe("a call", () => {
  it("walks from connecting to listening, hearing the user, and speaking the reply, with the screen's parts in order", async () => {
    const { page } = await openPage();
    await waitForState(page, "connecting");
    expect(await status(page).innerText()).toBe("Connecting…");
    expect(await footer(page).innerText()).toBe("On this device · Esc to end");
    expect(await page.getByRole("button", { name: "Mute" }).isDisabled()).toBe(true);

    await emit(page, "voices", VOICES);
    await emit(page, "listening");
    await waitForState(page, "listening");
    expect(await status(page).innerText()).toBe("Listening");
    expect(await footer(page).innerText()).toMatch(/^On this device · 0:0\d · Esc to end$/);
    expect(await page.getByRole("img", { name: "Live audio waveform" }).count()).toBe(1);
    expect(await page.getByRole("button", { name: "Mute" }).isEnabled()).toBe(true);

    // Top to bottom: aura, status, caption, waveform, buttons, picker, footer.
    const order = await callRoot(page).evaluate((root) =>
      [...root.querySelectorAll("[data-slot]")]
        .map((el) => el.getAttribute("data-slot"))
        .filter((slot) => ["voice-aura", "voice-call-status", "voice-call-caption", "audio-waveform", "voice-picker", "voice-call-footer"].includes(slot!)),
    );
    expect(order).toEqual(["voice-aura", "voice-call-status", "voice-call-caption", "audio-waveform", "voice-picker", "voice-call-footer"]);

    await page.getByRole("button", { name: "Mute" }).click();
    expect(await status(page).innerText()).toBe("Muted");
    expect(await page.getByRole("button", { name: "Unmute" }).getAttribute("aria-pressed")).toBe("true");
    expect(await page.getByRole("img", { name: "Audio waveform idle" }).count()).toBe(1);
    await page.getByRole("button", { name: "Unmute" }).click();

    await askAndHear(page);
    expect(await status(page).innerText()).toBe("Speaking");
    await expect.poll(() => page.locator('[data-slot="voice-call-caption"]').innerText()).toBe("It is sunny. Twenty degrees today.");
    const spoken = async () => (await recorded(page)).commands.filter((c) => c.action === "speak").map((c) => c.text);
    expect(await spoken()).toEqual(["It is sunny."]);
    await emit(page, "spoken");
    await expect.poll(spoken).toEqual(["It is sunny.", "Twenty degrees today."]);
    expect(await callRoot(page).getAttribute("data-voice-state")).toBe("assistant-speaking");
    await emit(page, "spoken");
    await waitForState(page, "listening");
    await page.getByRole("button", { name: "End" }).click();
    await expect.poll(async () => (await recorded(page)).ended.length).toBe(1);
    const [call] = (await recorded(page)).ended;
    expect(call.turns.map((turn) => [turn.role, turn.text])).toEqual([
      ["user", "what is the weather like today"],
      ["assistant", "It is sunny. Twenty degrees today."],
    ]);
  });

  it("shows the approval card the reply waits for and hands the answer to the controller", async () => {
    const page = await listeningCall();
    await page.evaluate(() =>
      (window as unknown as { __setApproval(card: unknown): void }).__setApproval({
        toolName: "calendar_create_event",
        risk: "write",
        summary: "Add “Dentist” to your calendar",
        input: {},
        source: "chat",
        choices: [
          { id: "allow-once", label: "Allow once" },
          { id: "always-allow", label: "Always allow" },
          { id: "deny", label: "Deny" },
        ],
      }),
    );
    await page.getByRole("alertdialog", { name: "Approval needed" }).waitFor();
    await page.getByRole("button", { name: "Deny" }).click();
    expect((await recorded(page)).approvals).toEqual(["deny"]);
  });

  it("Escape ends a failed call, stores its turns and stops the native side", async () => {
    const page = await listeningCall();
    await askAndHear(page);
    await emit(page, "error", "The speech model folder is missing.");
    await waitForState(page, "error");
    expect(await page.getByRole("alert").innerText()).toBe("The speech model folder is missing.");
    expect(await status(page).innerText()).toBe("Couldn't start the call");
    expect(await page.getByRole("button", { name: "Close" }).count()).toBe(1);
    expect((await recorded(page)).ended).toEqual([]);

    await page.keyboard.press("Escape");
    await waitForState(page, "ended");
    await expect.poll(async () => (await recorded(page)).ended.length).toBe(1);
    const { ended, commands } = await recorded(page);
    expect(ended[0].turns.map((turn) => turn.role)).toEqual(["user", "assistant"]);
    expect(commands.at(-1)?.action).toBe("stop");
  });

  it("outside the desktop shell says where speech works, and Escape closes the call", async () => {
    const { page } = await openPage({ query: { shell: "0" } });
    await waitForState(page, "error");
    expect(await page.getByRole("alert").innerText()).toBe("Open the desktop app to use speech on this computer.");
    await page.keyboard.press("Escape");
    await expect.poll(async () => (await recorded(page)).ended).toEqual([{ turns: [], durationMs: 0 }]);
  });

  it("a remount in the same moment neither restarts nor ends the call; leaving the screen ends it", async () => {
    const page = await listeningCall();
    // Strict mode took the screen down and put it back on mount already.
    expect((await recorded(page)).mounts).toBe(2);
    await page.evaluate(() => (window as unknown as { __remount(): void }).__remount());
    await page.waitForTimeout(200);
    await emit(page, "partial", "still here");
    await waitForState(page, "user-speaking");
    const during = await recorded(page);
    expect(during.commands.filter((c) => c.cmd === "speech_start")).toHaveLength(1);
    expect(during.commands.filter((c) => c.action === "stop")).toHaveLength(0);
    expect(during.ended).toHaveLength(0);

    await page.evaluate(() => (window as unknown as { __leave(): void }).__leave());
    await expect.poll(async () => (await recorded(page)).ended.length).toBe(1);
    expect((await recorded(page)).commands.at(-1)?.action).toBe("stop");
  });

  it("with WebGL the aura draws at the size of its box, or a share of it where software GL is slow", async () => {
    const page = await listeningCall({ webgl: true });
    const aura = page.locator('[data-slot="voice-aura"]');
    // The canvas follows its box on the next resize notice; on a busy machine that notice may come after
    // the first look, so wait for the two to agree and fail only if they never do. Where GL runs in
    // software and a frame costs more than its budget, the resolution comes down, never below its least
    // share, and the canvas keeps its box's shape (a canvas nobody sized is 300 by 150).
    await expect
      .poll(async () => {
        const box = await aura.boundingBox();
        const size = await aura.locator("canvas").evaluate((canvas: HTMLCanvasElement) => [canvas.width, canvas.height]);
        if (box === null) return "no box";
        const [width, height] = [Math.round(box.width), Math.round(box.height)];
        const share = size[0] / width;
        return width > 0 && width === height && size[0] === size[1] && share <= 1 && share >= AURA_LEAST_SCALE - 0.01
          ? "matches"
          : `canvas ${size.join("x")} in box ${width}x${height}`;
      })
      .toBe("matches");
  });

  it("without WebGL draws no aura and the call goes on", async () => {
    const page = await listeningCall({ webgl: false });
    const aura = page.locator('[data-slot="voice-aura"] canvas');
    // Untouched: the canvas keeps the size every canvas starts with.
    expect(await aura.evaluate((canvas: HTMLCanvasElement) => [canvas.width, canvas.height])).toEqual([300, 150]);
    await askAndHear(page);
    expect(await status(page).innerText()).toBe("Speaking");
  });
});

describe("the voice picker", () => {
  const picker = (page: Page) => page.getByRole("combobox", { name: "Voice for the next call" });

  it("shows a stored browser voice as automatic and stores a change at once; the running call keeps its voice", async () => {
    const page = await listeningCall({ stored: "com.browser.speech.Samantha" });
    expect(await picker(page).innerText()).toBe("Automatic (best installed voice)");
    const before = (await recorded(page)).commands.length;

    await picker(page).click();
    await page.getByRole("option", { name: "Jonah · en-US" }).click();
    expect(await page.evaluate((key) => localStorage.getItem(key), VOICE_KEY)).toBe("en-us-native-2");
    expect(await picker(page).innerText()).toBe("Jonah · en-US");
    // Nothing reached the native side: the voice is for the next call.
    expect((await recorded(page)).commands.length).toBe(before);

    await picker(page).click();
    await page.getByRole("option", { name: "Automatic (best installed voice)" }).click();
    expect(await page.evaluate((key) => localStorage.getItem(key), VOICE_KEY)).toBeNull();
  });

  it("shows a stored native voice as chosen", async () => {
    const page = await listeningCall({ stored: "en-gb-native-1" });
    expect(await picker(page).innerText()).toBe("Alba · en-GB");
  });

  it("says so when the choice cannot be stored", async () => {
    const page = await listeningCall();
    await page.evaluate(() => {
      Storage.prototype.setItem = () => {
        throw new DOMException("full", "QuotaExceededError");
      };
    });
    await picker(page).click();
    await page.getByRole("option", { name: "Alba · en-GB" }).click();
    await page.getByText(VOICE_NOT_SAVED).waitFor();
    expect(await picker(page).innerText()).toBe("Automatic (best installed voice)");
  });
});

describe("the call-ended bar", () => {
  const bar = (page: Page) => page.locator('[data-slot="voice-call-ended-bar"]');

  it.each([
    ["59600", "1m"],
    ["65000", "1m 5s"],
    ["3725000", "1h 2m"],
    ["400", "0s"],
  ])("a call of %s ms reads its duration, and offers no rating without a reply", async (duration, text) => {
    const { page } = await openPage({ query: { view: "bar", duration } });
    expect(await bar(page).innerText()).toBe(`Voice chat ended ${text}`);
    expect(await bar(page).getByRole("button").evaluateAll((buttons) => buttons.map((b) => b.getAttribute("aria-label")))).toEqual(["Dismiss"]);
  });

  it("rates the reply, then goes", async () => {
    const { page } = await openPage({ query: { view: "bar", rated: "1" } });
    await page.getByRole("button", { name: "Rate voice chat bad" }).click();
    expect(await bar(page).count()).toBe(0);
    const { rated, dismissed } = await recorded(page);
    expect([rated, dismissed]).toEqual([["bad"], 1]);
  });

  it("closes itself 12 s after it shows", async () => {
    const { page } = await openPage({ query: { view: "bar", rated: "1" }, clock: true });
    await bar(page).waitFor();
    await page.clock.runFor(11_500);
    expect(await bar(page).count()).toBe(1);
    await page.clock.runFor(1_000);
    await expect.poll(() => bar(page).count()).toBe(0);
    expect((await recorded(page)).dismissed).toBe(1);
  });
});

describe("screenshots", () => {
  it.each(["light", "dark"] as const)("the call listening and speaking, and the ended bar, in the %s theme", async (colorScheme) => {
    mkdirSync(SCREENSHOT_DIR, { recursive: true });
    const page = await listeningCall({ colorScheme, webgl: true });
    await emit(page, "level", "", 0.6);
    await page.waitForTimeout(600);
    await page.screenshot({ path: join(SCREENSHOT_DIR, `voice-call-listening-${colorScheme}.png`) });
    await askAndHear(page);
    await page.waitForTimeout(600);
    await page.screenshot({ path: join(SCREENSHOT_DIR, `voice-call-speaking-${colorScheme}.png`) });

    const { page: barPage } = await openPage({ query: { view: "bar", rated: "1" }, colorScheme });
    await barPage.locator('[data-slot="voice-call-ended-bar"]').waitFor();
    await barPage.screenshot({ path: join(SCREENSHOT_DIR, `voice-call-ended-bar-${colorScheme}.png`) });
  });
});

describe("in the thread view", () => {
  interface StoredMessage {
    id: string;
    role: string;
    text: string;
    voice?: boolean;
    feedback?: string;
    voiceCallMs?: number;
  }
  const messagesOf = (page: Page) =>
    page.evaluate(() => (window as unknown as { __state(): { threads: { id: string; messages: StoredMessage[] }[] } }).__state().threads[0].messages);

  async function callInThread(): Promise<Page> {
    const { page } = await openPage({ query: { view: "thread" } });
    await page.locator('[data-slot="message"]').first().waitFor();
    await page.evaluate(() => (window as unknown as { __startVoice(): void }).__startVoice());
    await callRoot(page).waitFor();
    expect(await page.locator('[data-slot="thread-scroll"]').count()).toBe(0);
    await expect.poll(async () => (await recorded(page)).commands.filter((c) => c.cmd === "speech_start").length).toBe(1);
    await emit(page, "listening");
    await waitForState(page, "listening");
    return page;
  }

  it("shows the call in place of the chat, then the chat with the call's turns and the ended bar, whose rating rates the reply", async () => {
    const page = await callInThread();
    await askAndHear(page);
    await page.getByRole("button", { name: "End" }).click();

    await page.locator('[data-slot="thread-scroll"]').waitFor();
    const bar = page.locator('[data-slot="voice-call-ended-bar"]');
    expect(await bar.innerText()).toMatch(/^Voice chat ended \d+s$/);
    const stored = await messagesOf(page);
    expect(stored.map((m) => [m.role, m.text, m.voice ?? false])).toEqual([
      ["user", "Hello", false],
      ["assistant", "Hi there.", false],
      ["user", "what is the weather like today", true],
      ["assistant", "It is sunny. Twenty degrees today.", true],
    ]);
    // The call's last message says how long the call lasted, in the thread's own words ("42 s", "3:07"),
    // while the bar keeps its own.
    const callMs = stored.at(-1)?.voiceCallMs;
    expect(callMs).toBeTypeOf("number");
    await page.locator('[data-slot="message"]').last().getByText(`Voice call ${threadCallLength(callMs!)}`, { exact: false }).waitFor({ timeout: 5_000 });
    // Above the composer.
    const [barBox, composerBox] = await Promise.all([bar.boundingBox(), page.locator('[data-slot="composer"]').first().boundingBox()]);
    expect(barBox!.y).toBeLessThan(composerBox!.y);

    await page.getByRole("button", { name: "Rate voice chat good" }).click();
    expect(await bar.count()).toBe(0);
    expect((await messagesOf(page)).at(-1)?.feedback).toBe("good");
    await page.getByRole("dialog", { name: "Give positive feedback" }).waitFor();
  });

  it("a call without a reply shows the bar without rating, and sending a message dismisses it", async () => {
    const page = await callInThread();
    await page.evaluate(() => (window as unknown as { __setReply(chunks: string[]): void }).__setReply([]));
    await emit(page, "transcript", "are you there");
    await waitForState(page, "error");
    expect(await page.getByRole("alert").innerText()).toBe("The local model gave no reply.");
    await page.keyboard.press("Escape");

    const bar = page.locator('[data-slot="voice-call-ended-bar"]');
    await bar.waitFor();
    expect(await bar.getByRole("button").evaluateAll((buttons) => buttons.map((b) => b.getAttribute("aria-label")))).toEqual(["Dismiss"]);
    expect((await messagesOf(page)).at(-1)).toMatchObject({ role: "user", text: "are you there", voice: true });

    await page.getByRole("textbox").first().fill("Thanks");
    await page.keyboard.press("Enter");
    await expect.poll(() => bar.count()).toBe(0);
  });

  it("the bar above the composer, in both themes", async () => {
    mkdirSync(SCREENSHOT_DIR, { recursive: true });
    for (const colorScheme of ["light", "dark"] as const) {
      const { page } = await openPage({ query: { view: "thread" }, colorScheme });
      await page.locator('[data-slot="message"]').first().waitFor();
      await page.evaluate(() => (window as unknown as { __startVoice(): void }).__startVoice());
      await expect.poll(async () => (await recorded(page)).commands.length).toBe(1);
      await emit(page, "listening");
      await askAndHear(page);
      await page.getByRole("button", { name: "End" }).click();
      await page.locator('[data-slot="voice-call-ended-bar"]').waitFor();
      // The thread comes back with its messages fading in; the picture waits until they are all in.
      const fading = () => page.evaluate(() => [...document.querySelectorAll<HTMLElement>("[style*=opacity]")].filter((e) => Number(e.style.opacity) < 1).length);
      await expect.poll(fading).toBe(0);
      await page.screenshot({ path: join(SCREENSHOT_DIR, `voice-call-ended-thread-${colorScheme}.png`) });
    }
  });
});
