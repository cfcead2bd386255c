// The message field's height in the real window, where the web view cannot size a field to its content and
// the height follows the text by hand: it grows with its lines up to its max height, stays there while a
// long text overflows (typed keys and deletions included), and comes back down when the text is cleared.
import { signedInProfile, windowRun } from "../../../bench/window-profile";
import { withCloud } from "./cloud-stand-in";
import { join } from "node:path";
import { repo } from "./harness";
import { scriptedChat } from "./scripted-chat";

const cloud = withCloud();
const SCREENSHOTS = process.env.MORVO_SCREENSHOT_DIR ?? join(repo, "reports", "screenshots");

describe("the message field's height", () => {
  it("grows with its lines to its max height, stays there while a long text overflows, and shrinks when cleared", async () => {
    const profile = await signedInProfile(cloud.url, [], {});
    const chat = await scriptedChat(profile.box, []);
    const reports: any[] = [];
    const run = await windowRun(
      { box: profile.box, env: { ...profile.env, ...chat.env } },
      async (report, _host, data, kit) => {
        const field = await kit.waitFor(() => document.querySelector<HTMLTextAreaElement>("[data-slot=composer] textarea"), "the composer", 60_000);
        await kit.click(field);
        const frame = () => new Promise((shown) => requestAnimationFrame(() => setTimeout(shown, 0)));
        // What a paste does to the field: its value changes and an input event follows.
        const paste = async (text: string) => {
          Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!.call(field, text);
          field.dispatchEvent(new Event("input", { bubbles: true }));
          await kit.waitFor(() => field.value === text, "the pasted text");
          await frame();
        };
        const lines = (count: number) => Array.from({ length: count }, (_, line) => `line ${line} of the pasted text`).join("\n");
        const heights: Record<string, number> = { empty: field.offsetHeight };
        await kit.type(field, "one");
        await frame();
        heights.typed = field.offsetHeight;
        await paste(lines(4));
        heights.fourLines = field.offsetHeight;
        await kit.screenshots(data.shots, "composer-grown");
        await paste(lines(5_000));
        heights.long = field.offsetHeight;
        await kit.type(field, "x");
        await frame();
        heights.longTyped = field.offsetHeight;
        const before = field.value.length;
        await kit.press("Backspace");
        await kit.waitFor(() => field.value.length === before - 1, "the deleted character");
        await frame();
        heights.longDeleted = field.offsetHeight;
        const overflows = field.scrollHeight > field.clientHeight;
        await paste("");
        heights.cleared = field.offsetHeight;
        await report({ heights, most: parseFloat(getComputedStyle(field).maxHeight), overflows });
      },
      { shots: SCREENSHOTS },
      (value) => reports.push(value),
      300_000,
    );
    expect(run.code, run.stderr).toBe(0);
    expect(reports, run.stderr).toHaveLength(1);
    const [{ heights, most, overflows }] = reports;
    expect(heights.typed).toBe(heights.empty);
    expect(heights.fourLines).toBeGreaterThan(heights.empty);
    expect(heights.fourLines).toBeLessThan(most);
    expect([heights.long, heights.longTyped, heights.longDeleted]).toEqual([most, most, most]);
    expect(overflows).toBe(true);
    expect(heights.cleared).toBe(heights.empty);
  }, 400_000);
});
