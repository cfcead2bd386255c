// native_call through the real window's bridge: the page's call reaches the scripting host that the setting
// names, with the tool's script and input, and what that program answers comes back to the page.
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { repo, runInPage, sandbox } from "./harness";

describe("native_call", () => {
  it("runs the tool's script in the scripting host and answers its output or its error", async () => {
    const box = sandbox();
    const record = join(box.dir, "osascript.jsonl");
    const script = join(box.dir, "osascript.json");
    writeFileSync(
      script,
      JSON.stringify({
        replies: [
          { match: "denied", stderr: "execution error: Notes got an error: not allowed (-1743)\n", status: 1 },
          { stdout: '{"count":0,"notes":[]}\n' },
        ],
      }),
    );
    const run = await runInPage(
      box,
      async (report) => {
        const shell = (window as any).__MORVO_INTERNALS__;
        const call = (tool: string, input: unknown) =>
          shell.invoke("native_call", { tool, input }).catch((error: unknown) => ({ error }));
        await report({
          found: await call("apple_notes_search", { query: "milk" }),
          refused: await call("apple_notes_search", { query: "denied" }),
          unknown: await call("apple_reminders_create", { title: "x" }),
          list: await call("apple_notes_search", ["milk"]),
        });
      },
      {
        env: {
          MORVO_SCRIPTING_HOST: join(repo, "stand-ins", "osascript"),
          STANDIN_OSASCRIPT_SCRIPT: script,
          STANDIN_OSASCRIPT_RECORD: record,
        },
      },
    );
    expect(run.code, run.stderr).toBe(0);
    expect(run.reports).toEqual([
      {
        found: '{"count":0,"notes":[]}',
        refused: {
          error:
            "Morvo AI isn't allowed to control that app. Turn it on in System Settings > Privacy & Security > Automation.",
        },
        unknown: { error: "unknown native tool apple_reminders_create" },
        list: { error: "input must be an object" },
      },
    ]);
    const starts = readFileSync(record, "utf8").trim().split("\n").map((line) => JSON.parse(line));
    expect(starts.map((start) => start.argv[4])).toEqual(['{"query":"milk"}', '{"query":"denied"}']);
    expect(starts[0].argv.slice(0, 3)).toEqual(["-l", "JavaScript", "-e"]);
    expect(starts[0].argv[3]).toMatch(/^\/\/ Shared by every handler[\s\S]*function handler\(input\)[\s\S]*Application\("Notes"\)/);
    expect(starts[0].stdin).toBe("null-device");
  });
});
