// Where the focus and the view go in a chat, in the real window with real input events: a closed composer
// menu, "Create image", an answered approval or question card and Edit all leave the caret in the message
// box; an approval card leaves the end of the chat in view and a finished reply shows its actions above the
// composer; the composer keeps its streaming hint; text after a tool step reads as a paragraph of its own;
// and a selection's Reply button does not follow the user into another chat.
import { join } from "node:path";
import { withCloud } from "./cloud-stand-in";
import { reportedSteps, runInPage, sandbox, screenshotDir } from "./harness";
import type { PageKit } from "./page-kit";
import { scriptedChat } from "./scripted-chat";

async function journey(report: (value: unknown) => Promise<void>, host: (message: unknown) => Promise<any>, data: any, kit: PageKit): Promise<void> {
  const { sleep, click, type, press, byText, button, signIn, selectForReply, screenshots } = kit;
  const waitFor = <T,>(find: () => T | null | undefined | false, what: string, ms = 60_000) => kit.waitFor(find, what, ms);
  const field = () => document.querySelector<HTMLTextAreaElement>("[data-slot=composer] textarea[aria-label=Message]");
  const focused = () => {
    const active = document.activeElement;
    return active === field() ? "message box" : (active?.getAttribute("aria-label") ?? active?.textContent?.trim() ?? active?.tagName ?? null);
  };
  // Every place the focus visits for a while: a late jump to the "+" button shows here.
  const focusFor = async (ms: number) => {
    const seen: (string | null)[] = [];
    const note = () => seen.push(focused());
    document.addEventListener("focusin", note);
    await sleep(ms);
    document.removeEventListener("focusin", note);
    return { seen, now: focused() };
  };
  const menuOpen = () => !!document.querySelector("[role=menu]");
  const replies = () => [...document.querySelectorAll<HTMLElement>("[data-slot=message][data-role=assistant]")];
  const idle = () => !document.querySelector("button[aria-label=Stop]");
  const scroll = () => document.querySelector<HTMLElement>("[data-slot=thread-scroll]")!;
  /** How far below the visible part of the messages the element's bottom lies (0 or less: in view). */
  const hiddenBelow = (element: Element) => Math.round(element.getBoundingClientRect().bottom - scroll().getBoundingClientRect().bottom);
  const send = async (text: string) => {
    await click(field()!);
    await type(field()!, text);
    await press("Enter");
  };
  const openMenu = async () => {
    // A click that lands while the previous menu is still closing opens nothing; the menu is asked for again.
    for (let attempt = 0; attempt < 3 && !menuOpen(); attempt++) {
      await click(await button("Add or change options"));
      await waitFor(menuOpen, "the menu", 5_000).catch(() => null);
    }
    await waitFor(menuOpen, "the menu");
  };

  localStorage.setItem(
    "vuri:settings",
    JSON.stringify({ localBaseUrl: `http://127.0.0.1:${data.llamaPort}/v1`, nativeApps: true, nativeAppsNoticeAccepted: true }),
  );
  await signIn(data.email, data.cloud);
  await waitFor(field, "the message box");

  // The menu closed with Escape gives the message box the focus, and it stays there; typing goes into it.
  await openMenu();
  // The pointer leaves the "+" button for a quiet spot of the menu, so the button's tooltip is not the layer
  // an Escape closes; an Escape that lands while the menu is still opening can be lost, so it is pressed again.
  // The menu grows into place; a click before it has settled can land on an item instead.
  const menu = await waitFor(() => document.querySelector<HTMLElement>("[role=menu]"), "the menu");
  await waitFor(() => menu.getAnimations({ subtree: true }).length === 0, "the menu to settle", 5_000).catch(() => null);
  await click(await waitFor(() => document.querySelector("[role=menu] [role=separator]"), "the menu's separator"));
  for (let attempt = 0; attempt < 5 && menuOpen(); attempt++) {
    await press("Escape");
    await waitFor(() => !menuOpen(), "the menu to close", 4_000).catch(() => null);
  }
  await waitFor(() => !menuOpen(), "the menu to close");
  await waitFor(() => focused() === "message box", "the message box to take the focus", 5_000).catch(() => null);
  const afterEscape = await focusFor(1500);
  await report({ step: "menu-escape", ...afterEscape, hasFocus: document.hasFocus(), field: field() ? (field()!.disabled ? "disabled" : "there") : "none" });
  await kit.check(host({ text: "hello" }));
  await waitFor(() => field()?.value === "hello", "the typed text", 10_000).catch(() => null);
  await report({ step: "typed", menuAfterTyping: menuOpen(), value: field()?.value, focus: focused() });
  field()!.select();
  await press("Backspace");
  await waitFor(() => field()!.value === "", "the box to empty");

  // "Create image" closes the menu and hands the focus back too.
  await openMenu();
  await click(await waitFor(() => byText("[role=menuitem]", "Create image"), "Create image"));
  await waitFor(() => !menuOpen(), "the menu to close after Create image", 5_000);
  await waitFor(() => focused() === "message box", "the message box to take the focus", 5_000).catch(() => null);
  const afterImage = await focusFor(1500);
  await report({ step: "create-image", ...afterImage, placeholder: field()!.placeholder });
  await click(await button("Remove Create image"));
  await waitFor(() => field()!.placeholder !== "Describe an image", "chat mode again");

  // An approval card: the chat's end stays in view above it, even below a long answer (the web view keeps
  // the scroll offset when the messages' area shrinks); Deny hands the focus to the message box.
  await send("write at length");
  await waitFor(() => idle() && replies().at(-1)?.textContent?.includes("Line 40 of a long answer."), "the long answer");
  await send("note milk");
  const card = await waitFor(() => document.querySelector("[role=alertdialog][aria-label='Approval needed']"), "the approval card");
  await sleep(300);
  const status = replies().at(-1)!;
  const cardShown = { lastReplyBelow: hiddenBelow(status), statusText: status.textContent, summary: card.querySelector("p")?.textContent };
  const shots = await screenshots(data.shots, "thread-approval");
  await click(await button("Deny", card));
  await waitFor(() => !document.querySelector("[role=alertdialog]"), "the card to go");
  await waitFor(() => focused() === "message box", "the message box to take the focus", 5_000).catch(() => null);
  const afterDeny = focused();
  await waitFor(() => idle() && replies().at(-1)!.querySelector("[data-slot=message-actions]"), "the reply to end");
  await sleep(300);
  const last = replies().at(-1)!;
  await report({
    step: "approval",
    ...cardShown,
    focus: afterDeny,
    actionsBelow: hiddenBelow(last.querySelector("[data-slot=message-actions]")!),
    paragraphs: [...last.querySelectorAll("[data-reply-scope] p")].map((p) => p.textContent),
    shots,
  });

  // A question card: answering it hands the focus to the message box.
  await send("plan a trip");
  const question = await waitFor(() => document.querySelector("[role=dialog][aria-label='The assistant has a question']"), "the question card");
  await click(await waitFor(() => question.querySelector("[role=radio][aria-label=Lisbon]"), "the Lisbon option"));
  await click(await waitFor(() => [...question.querySelectorAll("button")].find((b) => b.textContent?.startsWith("Submit")), "Submit"));
  await waitFor(() => !document.querySelector("[role=dialog]"), "the question card to go");
  await waitFor(() => focused() === "message box", "the message box to take the focus", 5_000).catch(() => null);
  const afterQuestion = focused();
  await waitFor(() => idle() && replies().at(-1)!.textContent?.includes("Lisbon it is."), "the answer's reply");
  await report({ step: "question", focus: afterQuestion });

  // While a reply streams the composer shows its queue hint and placeholder, and plain Enter sends nothing.
  await send("tell me slowly");
  await waitFor(() => !idle(), "streaming");
  const hint = document.querySelector("[data-slot=composer] + p, [data-slot=composer] > p")?.textContent;
  const before = document.querySelectorAll("[data-slot=message][data-role=user]").length;
  await click(field()!);
  await type(field()!, "later");
  await press("Enter");
  await sleep(200);
  const streamingState = {
    hint,
    placeholder: field()!.placeholder,
    userMessages: document.querySelectorAll("[data-slot=message][data-role=user]").length - before,
    value: field()!.value,
  };
  await waitFor(idle, "the slow reply to end");
  await report({ step: "streaming", ...streamingState });
  field()!.select();
  await press("Backspace");

  // Edit puts the message back with the caret at its end in the message box.
  const users = () => [...document.querySelectorAll<HTMLElement>("[data-slot=message][data-role=user]")];
  const lastUser = users().at(-1)!;
  lastUser.scrollIntoView({ block: "center" });
  await click(await button("Edit this message", lastUser));
  await waitFor(() => field()!.value === "tell me slowly", "the draft");
  await waitFor(() => focused() === "message box", "the message box to take the focus", 5_000).catch(() => null);
  await report({ step: "edit", focus: focused(), caret: [field()!.selectionStart, field()!.selectionEnd], length: field()!.value.length });
  field()!.select();
  await press("Backspace");

  // A selection's Reply button goes with the chat it was made in.
  const paragraph = replies().at(-1)!.querySelector("[data-reply-scope] p")!;
  await selectForReply(paragraph);
  await click(await button("New chat"));
  await waitFor(() => !document.querySelector("[data-slot=thread-view]") || replies().length === 0, "the new chat");
  await sleep(300);
  await report({ step: "switch", replyButton: !!document.querySelector("[data-slot=selection-reply-button]") });

  // Sharing a whole chat from its menu copies the link that arrives after the click.
  const options = await waitFor(
    () => [...document.querySelectorAll<HTMLButtonElement>("button")].find((b) => b.getAttribute("aria-label")?.startsWith("Options for ")),
    "a chat's options",
  );
  await click(options);
  await click(await waitFor(() => byText("[role=menuitem]", "Share as a web pageW") ?? [...document.querySelectorAll("[role=menuitem]")].find((m) => m.textContent?.startsWith("Share as a web page")), "Share as a web page"));
  const toasts = () => [...document.querySelectorAll("[data-sonner-toast]")].map((t) => t.textContent ?? "");
  await waitFor(() => toasts().some((t) => t.includes("Link copied") || t.includes("Couldn't share")), "the share toast");
  const clipboard = await host({ clipboard: true });
  await report({ step: "share-chat", toasts: toasts(), clipboard: clipboard.text ?? null });
}

describe("focus and the chat's end in the real window", () => {
  const box = sandbox();
  const cloud = withCloud();

  it("keeps the caret in the message box and the end of the chat in view", async () => {
    const slow = Array.from({ length: 12 }, (_, i) => ({ text: `word${i} `, delayMs: 250 }));
    const { env, llamaPort } = await scriptedChat(box, [
      { match: { system: "Write a short title" }, times: "always", text: '{"title": "Focus"}' },
      { match: { system: "long-term memory" }, times: "always", text: '{"save": false}' },
      { match: { user: "note milk", lastRole: "user" }, text: "I'll put that in your notes.", toolCalls: [{ name: "apple_notes_create", input: { title: "Shop", body: "milk" } }] },
      { match: { lastRole: "tool", any: "note milk" }, text: "Done: nothing was saved." },
      { match: { user: "plan a trip", lastRole: "user" }, toolCalls: [{ name: "ask_user", input: { questions: [{ question: "Which city?", options: [{ label: "Porto" }, { label: "Lisbon" }] }] } }] },
      { match: { lastRole: "tool", any: "plan a trip" }, text: "Lisbon it is." },
      { match: { user: "tell me slowly" }, chunks: slow },
      { match: { user: "write at length" }, text: Array.from({ length: 40 }, (_, i) => `Line ${i + 1} of a long answer.`).join("\n\n"), chunk: 400 },
    ]);
    const run = await runInPage(box, journey, {
      args: ["--test-input", "--test-memory-gb=32"],
      env,
      timeoutMs: 240_000,
      data: { email: `focus-${Date.now()}@example.com`, cloud: cloud.url, llamaPort, shots: screenshotDir() },
    });
    const steps = Object.fromEntries(reportedSteps(run).map((step: any) => [step.step, step]));

    const escaped = steps["menu-escape"];
    expect(escaped, JSON.stringify({ ...escaped, now: String(escaped.now).slice(0, 40) })).toMatchObject({ now: "message box" });
    expect(steps.typed).toMatchObject({ menuAfterTyping: false, value: "hello" });
    expect(steps["menu-escape"].seen.filter((place: string) => place !== "message box")).toEqual([]);
    expect(steps["create-image"]).toMatchObject({ now: "message box", placeholder: "Describe an image" });
    expect(steps["create-image"].seen.filter((place: string) => place !== "message box")).toEqual([]);

    const approval = steps.approval;
    expect(approval.lastReplyBelow, JSON.stringify(approval)).toBeLessThanOrEqual(0);
    expect(approval.statusText).toContain("I'll put that in your notes.");
    // Linux names what is done, not the Mac's app.
    expect(approval.summary).toBe("Create the note “Shop”");
    expect(approval.focus).toBe("message box");
    expect(approval.actionsBelow, JSON.stringify(approval)).toBeLessThanOrEqual(0);
    expect(approval.paragraphs).toEqual(["I'll put that in your notes.", "Done: nothing was saved."]);
    expect(approval.shots.light).toBeTruthy();

    expect(steps.question.focus).toBe("message box");
    expect(steps.streaming).toMatchObject({
      hint: "Ctrl + Enter to queue for later · Shift + Enter for a new line",
      placeholder: "Ctrl↵ to queue for later",
      userMessages: 0,
      value: "later",
    });
    expect(steps.edit).toMatchObject({ focus: "message box", caret: [14, 14], length: 14 });
    expect(steps.switch.replyButton).toBe(false);
    expect(steps["share-chat"].toasts.join(" ")).toContain("Link copied");
    expect(steps["share-chat"].clipboard).toMatch(/^http:\/\/127\.0\.0\.1:\d+\/.+/);
  });
});
