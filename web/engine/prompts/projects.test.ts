import { describe, expect, it } from "vitest";
import type { MemoryFact } from "./memory-facts";
import { cloudBotCopy, factsInScope, newBot, newProject, newProjectFile, projectForTurn, sortPinnedRecent, type Project, type ProjectFile } from "./projects";

const fact = (id: string, text: string, extra: Partial<MemoryFact> = {}): MemoryFact => ({ id, text, enabled: true, ...extra });

describe("new records", () => {
  it("keeps two emoji, 200 greeting characters and no blank fields", () => {
    const bot = newBot("  Chef ", { emoji: " 🙂🙂🙂 ", greeting: "g".repeat(300), instructions: "  " }, 5);
    expect(bot).toMatchObject({ name: "Chef", kind: "bot", useAccountMemory: false, emoji: "🙂🙂", createdAt: 5, updatedAt: 5 });
    expect(bot.greeting).toBe("g".repeat(200));
    expect(bot).not.toHaveProperty("instructions");
    expect(bot.id).toMatch(/^prj_[0-9a-f]{16}$/);

    const project = newProject(" Garden ", "   ", 7);
    expect(project).toEqual({ id: project.id, name: "Garden", useAccountMemory: true, createdAt: 7, updatedAt: 7 });
  });

  it("counts a file's size in UTF-8 bytes", () => {
    const file = newProjectFile("prj_1", { name: "notes.txt", mediaType: "text/plain", text: "é🙂" }, 1);
    expect(file.bytes).toBe(6);
    expect(file.id).toMatch(/^pfl_[0-9a-f]{16}$/);
  });
});

describe("facts in scope", () => {
  const facts = [fact("a", "account one"), fact("p", "project one", { projectId: "prj_p" }), fact("b", "bot one", { projectId: "prj_b" }), fact("a2", "account two")];
  const project = { id: "prj_p", useAccountMemory: true } as Project;
  const bot = { id: "prj_b", kind: "bot", useAccountMemory: false } as Project;

  it.each([
    ["no project", null, ["a", "a2"]],
    ["a project with account memory", project, ["a", "p", "a2"]],
    ["a bot", bot, ["b"]],
    ["a bot switched to account memory", { ...bot, useAccountMemory: true }, ["a", "b", "a2"]],
  ])("%s", (_name, scope, ids) => {
    expect(factsInScope(facts, scope as Project | null).map((f) => f.id)).toEqual(ids);
  });
});

describe("context for a turn and for a task", () => {
  const files: ProjectFile[] = [
    { id: "pfl_1", projectId: "prj_b", name: "old.md", mediaType: "text/markdown", bytes: 3, text: "old", createdAt: 1 },
    { id: "pfl_2", projectId: "prj_x", name: "other.md", mediaType: "text/markdown", bytes: 5, text: "other", createdAt: 2 },
    { id: "pfl_3", projectId: "prj_b", name: "new.md", mediaType: "text/markdown", bytes: 3, text: "new", createdAt: 3 },
  ];
  const bot: Project = { id: "prj_b", name: "Chef", kind: "bot", useAccountMemory: false, createdAt: 0, updatedAt: 0 };

  it("hands a turn only the project's own files", () => {
    expect(projectForTurn({ ...bot, instructions: "Cook." }, files)).toEqual({
      name: "Chef",
      bot: true,
      instructions: "Cook.",
      files: [
        { name: "old.md", text: "old", createdAt: 1 },
        { name: "new.md", text: "new", createdAt: 3 },
      ],
    });
  });

  it("fills the memory budget with what fits, in order", () => {
    const facts = [
      fact("1", "a".repeat(3000), { projectId: "prj_b" }),
      fact("2", "b".repeat(1500), { projectId: "prj_b" }),
      fact("3", "c".repeat(900), { projectId: "prj_b" }),
      fact("4", "off", { projectId: "prj_b", enabled: false }),
      fact("5", "   ", { projectId: "prj_b" }),
      fact("6", "account", {}),
    ];
    const copy = cloudBotCopy(bot, facts, files, { memory: true, files: true });
    expect(copy.instructions).toBe("");
    expect(copy.memory).toEqual(["a".repeat(3000), "c".repeat(900)]);
    expect(copy.files).toEqual([
      { name: "new.md", text: "new" },
      { name: "old.md", text: "old" },
    ]);
    expect(cloudBotCopy({ ...bot, name: "n".repeat(90) }, facts, files, { memory: false, files: false })).toEqual({ name: "n".repeat(80), instructions: "" });
  });

  it("sorts pinned first, then the most recently updated", () => {
    const items = [
      { id: "a", updatedAt: 1, pinned: false },
      { id: "b", updatedAt: 3 },
      { id: "c", updatedAt: 2, pinned: true },
    ];
    expect(sortPinnedRecent(items).map((i) => i.id)).toEqual(["c", "b", "a"]);
  });
});
