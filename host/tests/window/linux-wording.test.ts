// On Linux the window never speaks of a Mac: the sign-in screen, the home view and every main screen reached
// through the sidebar are read as the user sees them (text, placeholders and accessible names), and any
// mention of the Mac, macOS, the command key, an Apple app or the iPhone outside a short list of whole lines
// fails the check.
import { join } from "node:path";
import { withCloud } from "./cloud-stand-in";
import { reportedSteps, runInPage, sandbox, screenshotDir } from "./harness";
import type { PageKit } from "./page-kit";
import { scriptedChat } from "./scripted-chat";

/** The only lines that may name Apple or the iPhone on Linux, each whole: the sign-in provider and the phone's own. */
const allowedLines = (email: string) => [
  "Continue with Apple",
  "Get Morvo AI on your iPhone from vedadav.net.",
  "Click Show a code below, then on your iPhone open Settings → Devices and recovery and scan it.",
  "Answer requests from your iPhone",
  "Your iPhone can hand chats and images to this computer while Morvo AI is open here. They stay end to end encrypted.",
  `Signed in as ${email}. The same account works on iPhone.`,
  "How to link your iPhone",
];

async function journey(report: (value: unknown) => Promise<void>, _host: (message: unknown) => Promise<any>, data: any, kit: PageKit): Promise<void> {
  const { sleep, click, byText, waitFor, signIn, screenshots } = kit;
  const MAC_WORDS = /\bMac\b|macOS|⌘|Apple |iPhone/;
  // The sign-in provider keeps its name, and these lines speak of the phone as the phone: whole lines, so a
  // phone's own sentence ("Made on this iPhone…") shown on this computer is still found.
  const allowedLines = new Set<string>(data.allowedLines);
  const allowed = (line: string) => allowedLines.has(line);
  const visibleLines = () => {
    const lines = document.body.innerText.split("\n").map((line) => line.trim());
    for (const element of document.querySelectorAll<HTMLElement>("[placeholder], [aria-label], [title]")) {
      if (element.closest("[aria-hidden=true]") || element.getClientRects().length === 0) continue;
      for (const name of ["placeholder", "aria-label", "title"]) {
        const value = element.getAttribute(name);
        if (value) lines.push(value.trim());
      }
    }
    return lines;
  };
  const found: Record<string, string[]> = {};
  const screens: string[] = [];
  const scan = async (screen: string) => {
    await sleep(400);
    screens.push(screen);
    const bad = [...new Set(visibleLines().filter((line) => MAC_WORDS.test(line) && !allowed(line)))];
    if (bad.length > 0) found[screen] = bad;
  };

  await waitFor(() => byText("label", "Email"), "the sign-in screen");
  await scan("sign-in");
  const signInShots = await screenshots(data.shots, "linux-sign-in");
  await signIn(data.email, data.cloud);
  await scan("home");

  const sidebarItem = (name: string) =>
    waitFor(
      () => [...document.querySelectorAll<HTMLElement>("[data-slot=sidebar] button, [data-slot=sidebar] a")].find((b) => b.textContent?.trim() === name),
      `the sidebar's "${name}"`,
    );
  for (const name of ["Projects", "Artifacts", "Bots", "Connectors", "Scheduled"]) {
    await click(await sidebarItem(name));
    await scan(name);
  }
  await click(await sidebarItem("Settings"));
  await waitFor(() => byText("h1, h2", "Settings") ?? document.querySelector("[data-slot=settings-view]"), "the settings");
  await scan("Settings");
  // Settings is long: every section is brought into view and read.
  const scroller = [...document.querySelectorAll<HTMLElement>("*")].find((e) => e.scrollHeight > e.clientHeight + 50 && getComputedStyle(e).overflowY === "auto");
  for (let at = 0; scroller && at < scroller.scrollHeight; at += scroller.clientHeight) {
    scroller.scrollTop = at;
    await scan(`Settings at ${at}`);
  }
  const settingsShots = await screenshots(data.shots, "linux-settings");
  await report({ found, screens, shots: { signInShots, settingsShots } });
}

describe("Linux wording in the real window", () => {
  const box = sandbox();
  const cloud = withCloud();

  it("shows no Mac, macOS, ⌘ or Apple app on the main screens", async () => {
    const { env, llamaPort } = await scriptedChat(box, []);
    const email = `words-${Date.now()}@example.com`;
    const run = await runInPage(box, journey, {
      args: ["--test-input", "--test-memory-gb=32"],
      env,
      timeoutMs: 180_000,
      data: {
        email,
        cloud: cloud.url,
        llamaPort,
        shots: screenshotDir(),
        allowedLines: allowedLines(email),
      },
    });
    const [result] = reportedSteps(run);
    expect(result.screens).toEqual(expect.arrayContaining(["sign-in", "home", "Projects", "Artifacts", "Bots", "Connectors", "Scheduled", "Settings"]));
    expect(result.found).toEqual({});
  });
});
