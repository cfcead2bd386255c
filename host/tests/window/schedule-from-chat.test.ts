// Scheduling from a chat in the real window: a message that asks for a repeating reminder is drafted by the
// local chat model (the stand-in), confirmed in the dialog, listed on the Scheduled screen with its next run;
// when the cloud stand-in's clock reaches it, its output lands once in the task's chat. A message whose
// draft comes back unreadable goes to the chat as an ordinary message.
import { existsSync, mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { makeDevRoot } from "@/models/dev-root";
import { cronEvaluator } from "@/engine/tasks/schedules";
import { freePort } from "@/bridge/testing/free-port";
import { withCloud } from "./cloud-stand-in";
import { repo, reportedSteps, runInPage, sandbox, type Sandbox } from "./harness";
import type { PageKit } from "./page-kit";

const SCREENSHOTS = process.env.MORVO_SCREENSHOT_DIR ?? join(repo, "reports", "screenshots");
const REQUEST = "remind me every weekday at 8 to check the build";
const GARBAGE_REQUEST = "remind me daily to water the plants";

async function journey(report: (value: unknown) => Promise<void>, host: (message: unknown) => Promise<any>, data: any, kit: PageKit): Promise<void> {
  const { waitFor, click, type, press, byText, button, signIn, screenshots, sleep } = kit;
  const composer = () => waitFor(() => document.querySelector<HTMLTextAreaElement>("[data-slot=composer] textarea"), "the composer");
  const messages = () => [...document.querySelectorAll<HTMLElement>("[data-slot=message]")];
  const shown = (m: HTMLElement) => (m.querySelector<HTMLElement>(".prose-vuri") ?? m).innerText.trim();
  const toasts = () => [...document.querySelectorAll<HTMLElement>("[data-sonner-toast]")].map((t) => t.innerText.trim());
  const taskCard = () => waitFor(() => document.querySelector<HTMLElement>("[data-slot=task-card]"), "the task's card");

  for (const step of data.steps as string[]) {
    if (step === "sign-in") {
      localStorage.setItem("vuri:settings", JSON.stringify({ localBaseUrl: `http://127.0.0.1:${data.llamaPort}/v1` }));
      await signIn(data.email, data.cloud);
      await report({ step });
    } else if (step === "draft") {
      await click(await composer());
      await type(await composer(), data.request);
      await press("Enter");
      const dialog = await waitFor(() => document.querySelector<HTMLElement>("[data-slot=schedule-confirm-dialog]"), "the confirmation dialog", 60_000);
      const rows = [...dialog.querySelectorAll<HTMLElement>("[data-slot=schedule-row]")].map((row) => [...row.children].map((cell) => (cell as HTMLElement).innerText.trim()));
      const sizes = await screenshots(data.screenshots, "window-schedule-confirm");
      const title = dialog.querySelector("h2")?.textContent;
      await click(await button("Schedule", dialog));
      await waitFor(() => toasts().some((t) => t.includes("Scheduled: Build check")), "the toast");
      const card = await taskCard();
      const view = document.querySelector("[data-slot=app-view]")?.getAttribute("data-view");
      await sleep(300);
      const listSizes = await screenshots(data.screenshots, "window-scheduled");
      await report({
        step,
        title,
        rows,
        view,
        cardTitle: card.getAttribute("aria-label"),
        when: card.querySelector<HTMLElement>("[data-slot=task-when]")!.innerText,
        sentAsChat: messages().some((m) => shown(m).includes(data.request)),
        sizes: { confirm: sizes, list: listSizes },
      });
    } else if (step === "deliver") {
      // The stand-in's clock moves past the task's next run; the next pass brings the output in.
      const state = await (await fetch(`${data.cloud}/test/state?email=${encodeURIComponent(data.email)}`)).json();
      const text = JSON.stringify(state);
      const nextRunAt = Number(/"nextRunAt":(\d+)/.exec(text)![1]);
      const { now } = await (await fetch(`${data.cloud}/test/clock`)).json();
      await fetch(`${data.cloud}/test/clock`, {
        method: "POST",
        headers: { "content-type": "application/json" },
        body: JSON.stringify({ advanceMs: nextRunAt - now + 60_000 }),
      });
      await click(await button("Refresh"));
      await sleep(500);
      await waitFor(() => !document.querySelector("[data-slot=tasks-view] .animate-spin"), "the pass to end");
      await click(await button("Refresh"));
      await sleep(500);
      await waitFor(() => !document.querySelector("[data-slot=tasks-view] .animate-spin"), "the second pass to end");
      const screen = document.querySelector<HTMLElement>("[data-slot=tasks-view]")!.innerText;
      const after = await (await fetch(`${data.cloud}/test/state?email=${encodeURIComponent(data.email)}`)).text();
      await click(await button("Open chat", await taskCard()));
      try {
        await waitFor(() => messages().length > 0, "the task's chat", 30_000);
      } catch (error) {
        throw new Error(`${String(error)}\nthe Scheduled screen showed: ${screen}\nthe cloud holds: ${after}`);
      }
      await report({ step, roles: messages().map((m) => m.dataset.role), texts: messages().map(shown) });
    } else if (step === "garbage") {
      await click(await button("New chat"));
      await waitFor(() => document.querySelector("[data-slot=home-view]"), "the start screen");
      await sleep(300);
      await click(await composer());
      await type(await composer(), data.garbageRequest);
      await press("Enter");
      await waitFor(() => messages().length >= 2 && messages().at(-1)!.dataset.role === "assistant" && shown(messages().at(-1)!) !== "", "the ordinary reply", 60_000);
      await waitFor(() => !document.querySelector("button[aria-label=Stop]"), "the reply to end");
      await report({
        step,
        dialog: !!document.querySelector("[data-slot=schedule-confirm-dialog]"),
        roles: messages().map((m) => m.dataset.role),
        texts: messages().map(shown),
        scheduledToast: toasts().some((t) => t.includes("Water")),
        confirmTitle: byText("h2", "Schedule this task?") !== null,
      });
    }
  }
}

describe("scheduling from a chat in the real window", () => {
  let box: Sandbox;
  const cloud = withCloud();
  let env: Record<string, string>;
  let llamaPort: number;
  const email = "tasks-journey@example.com";

  beforeAll(async () => {
    box = sandbox();
    const root = join(box.dir, "vuri-root");
    mkdirSync(root, { recursive: true });
    makeDevRoot(root, { llama: join(repo, "stand-ins", "llama-server"), sd: join(repo, "stand-ins", "sd-server") });
    const script = join(box.dir, "llama-script.json");
    const drafting = "Turn the user's request into a scheduled task";
    writeFileSync(
      script,
      JSON.stringify({
        replies: [
          {
            match: { system: drafting, user: "check the build" },
            times: "always",
            text: 'Here you go:\n{"title": "Build check.", "instruction": "Check the build and tell me if it is red.", "kind": "cron", "cron": "0 8 * * 1-5", "watch": false}',
          },
          { match: { system: drafting }, times: "always", text: "Sure! I will remember that {not json" },
          { match: { system: "Write a short title" }, times: "always", text: '{"title": "Plants"}' },
          { match: { system: "long-term memory" }, times: "always", text: "{}" },
          { match: { user: "water the plants" }, times: "always", text: "Plants like water in the morning." },
        ],
      }),
    );
    llamaPort = await freePort();
    // The stand-in's clock starts a few minutes before the task's first run: moving it on to that run then
    // stays well inside the session the page signs in with (the page's own clock does not move).
    const firstRun = cronEvaluator("0 8 * * 1-5", "Europe/Berlin").nextAfter(Date.now())!;
    const moved = await fetch(`${cloud.url}/test/clock`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ advanceMs: Math.max(0, firstRun - Date.now() - 5 * 60_000) }),
    });
    expect(moved.ok).toBe(true);
    env = { ...box.env, VURI_ROOT: root, STANDIN_LLAMA_SCRIPT: script, MORVO_SECRET_STORE_FILE: join(box.dir, "secrets.json"), TZ: "Europe/Berlin" };
  });
  it("drafts, confirms and lists the task, delivers its output once, and sends an undraftable message to the chat", async () => {
    mkdirSync(SCREENSHOTS, { recursive: true });
    const steps = reportedSteps(
      await runInPage(box, journey, {
        args: ["--test-input", "--test-memory-gb=32"],
        env,
        timeoutMs: 240_000,
        data: {
          steps: ["sign-in", "draft", "deliver", "garbage"],
          email,
          cloud: cloud.url,
          llamaPort,
          request: REQUEST,
          garbageRequest: GARBAGE_REQUEST,
          screenshots: SCREENSHOTS,
        },
      }),
    );
    expect(steps.map((s) => s.step)).toEqual(["sign-in", "draft", "deliver", "garbage"]);

    const drafted = steps[1];
    expect(drafted.title).toBe("Schedule this task?");
    expect(drafted.rows).toEqual([
      ["Title", "Build check"],
      ["When", "Mon, Tue, Wed, Thu, Fri at 08:00 (Europe/Berlin)"],
      ["Instruction", "Check the build and tell me if it is red."],
    ]);
    expect(drafted.sentAsChat).toBe(false);
    expect(drafted.view).toBe("tasks");
    expect(drafted.cardTitle).toBe("Build check");
    expect(drafted.when).toMatch(/^Mon, Tue, Wed, Thu, Fri at 08:00 \(Europe\/Berlin\) · Next: \w{3} 8:00/);
    for (const name of ["window-schedule-confirm", "window-scheduled"]) {
      for (const theme of ["light", "dark"]) expect(existsSync(join(SCREENSHOTS, `${name}-${theme}.png`))).toBe(true);
    }

    expect(steps[2].roles).toEqual(["assistant"]);
    expect(steps[2].texts).toEqual(["Stand-in reply: Check the build and tell me if it is red."]);

    const garbage = steps[3];
    expect(garbage.dialog).toBe(false);
    expect(garbage.roles).toEqual(["user", "assistant"]);
    expect(garbage.texts[0]).toContain(GARBAGE_REQUEST);
    expect(garbage.texts[1]).toContain("Plants like water in the morning.");
  });
});
