// The artifact list's preview text and the dialog's save rules.
import { describe, expect, it } from "vitest";
import { addArtifactVersion, createArtifact } from "@/documents/artifacts";
import { artifactPreviewText, dialogState, versionAfterSave } from "./artifact-preview";

describe("artifactPreviewText", () => {
  it.each([
    ["html", "<b>x</b>", "Interactive widget"],
    ["markdown", "# Title\n\n* one | two -- `x` > y_z", "Title one two x y z"],
    ["code", "a".repeat(200), "a".repeat(140)],
    ["markdown", "a".repeat(139) + "😀", "a".repeat(139)],
    ["markdown", "   ", ""],
  ] as const)("%s %j", (kind, content, text) => expect(artifactPreviewText(kind, content)).toBe(text));

  it("stays fast on a long run of mark-up", () => {
    const started = performance.now();
    artifactPreviewText("markdown", "-#".repeat(50_000) + "x");
    expect(performance.now() - started).toBeLessThan(1000);
  });
});

describe("the dialog's save button", () => {
  const v1 = createArtifact({ title: "Plan", kind: "markdown", content: "one" }, 1);
  const v2 = addArtifactVersion(v1, "two", "Plan", 2);

  it.each([
    ["nothing changed on the latest", { selected: 2, text: "two", title: "Plan" }, "Save as new version", true],
    ["only the title changed", { selected: 2, text: "two", title: "Plan B" }, "Save as new version", false],
    ["a title differing only by blanks counts as unchanged", { selected: 2, text: "two", title: " Plan " }, "Save as new version", true],
    ["an older version shown, unchanged", { selected: 1, text: "one", title: "Plan" }, "Restore as new version", false],
    ["an older version shown and edited", { selected: 1, text: "one!", title: "Plan" }, "Save as new version", false],
    ["a selected version that no longer exists shows the latest", { selected: 9, text: "two", title: "Plan" }, "Save as new version", true],
  ])("%s", (_name, edits, label, disabled) => {
    const state = dialogState(v2, edits);
    expect(state.saveLabel).toBe(label);
    expect(state.saveDisabled).toBe(disabled);
  });

  it("selects a new number only when the content differed", () => {
    expect(versionAfterSave(v2, "one")).toBe(3);
    expect(versionAfterSave(v2, "two")).toBe(2);
  });
});
