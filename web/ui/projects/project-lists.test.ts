// The lists of the projects, bots and recents screens and the chat menu's letters.
import { describe, expect, it } from "vitest";
import type { Thread } from "@/records/controller-types";
import type { Project } from "@/engine/prompts/projects";
import { chatMenuKey } from "./chat-menu-keys";
import { chatCount, filterProjects, moveTargets, noMatchText, projectsOfKind, recentsEmptyText, shownRecents, utf8Bytes, visibleSelection } from "./project-lists";

const project = (id: string, extra: Partial<Project> = {}): Project => ({ id, name: id, useAccountMemory: true, createdAt: 1, updatedAt: 1, ...extra });
const thread = (id: string, extra: Partial<Thread> = {}): Thread => ({ id, title: id, updatedAt: 1, messages: [], ...extra });

describe("the projects and bots lists", () => {
  const all = [
    project("Garden", { description: "Tomatoes and roses", updatedAt: 3 }),
    project("Taxes", { pinned: true, updatedAt: 1 }),
    project("Old", { archived: true, updatedAt: 5 }),
    project("Chef", { kind: "bot", emoji: "🍳" }),
  ];
  const names = (list: Project[]) => list.map((p) => p.name);

  it.each([
    ["all", "", ["Taxes", "Garden"]],
    ["pinned", "", ["Taxes"]],
    ["archived", "", ["Old"]],
    ["all", "  ROSES ", ["Garden"]],
    ["all", "tax", ["Taxes"]],
    ["archived", "garden", []],
  ] as const)("filter %s, search %j", (filter, query, expected) => {
    expect(names(filterProjects(projectsOfKind(all, false), filter, query))).toEqual(expected);
  });

  it("keeps bots and projects apart", () => {
    expect(names(projectsOfKind(all, true))).toEqual(["Chef"]);
  });

  it.each([
    [false, "all", "", null],
    [false, "all", "zz", "No projects match “zz”."],
    [true, "pinned", "", "No pinned bots."],
    [false, "archived", "", "No archived projects."],
  ] as const)("bots %s, filter %s, query %j: %j", (bots, filter, query, text) => {
    expect(noMatchText(bots, filter, query)).toBe(text);
  });

  it("counts archived chats of a project too", () => {
    expect(chatCount([thread("a", { projectId: "p" }), thread("b", { projectId: "p", archived: true }), thread("c")], "p")).toBe(2);
  });

  it("offers the projects not archived and the chat's own one as move targets", () => {
    const list = [project("p1"), project("p2", { archived: true }), project("p3", { archived: true })];
    expect(moveTargets(list, thread("t", { projectId: "p2" })).map((p) => p.id).sort()).toEqual(["p1", "p2"]);
  });
});

describe("recents", () => {
  const threads = [thread("Budget", { updatedAt: 2 }), thread("Trip", { updatedAt: 3 }), thread("Old budget", { archived: true }), thread("Pinned", { pinned: true })];

  it("filters by archive state and title, pinned first", () => {
    expect(shownRecents(threads, "active", "").map((t) => t.id)).toEqual(["Pinned", "Trip", "Budget"]);
    expect(shownRecents(threads, "active", " BUDGET").map((t) => t.id)).toEqual(["Budget"]);
    expect(shownRecents(threads, "archived", "").map((t) => t.id)).toEqual(["Old budget"]);
  });

  it("counts and acts only on the selected chats still shown", () => {
    const shown = shownRecents(threads, "active", "trip");
    expect(visibleSelection(shown, new Set(["Trip", "Budget"]))).toEqual(["Trip"]);
  });

  it.each([
    ["active", "x", "No chats match “x”."],
    ["archived", "", "No archived chats."],
    ["active", "", "No chats yet."],
  ] as const)("empty text for %s %j", (filter, query, text) => expect(recentsEmptyText(filter, query)).toBe(text));
});

describe("the chat menu's letters", () => {
  const plain = { key: "", ctrlKey: false, altKey: false, metaKey: false };
  const offer = { canSelect: true, archived: false, canShare: true };
  it.each([
    ["p", offer, "pin"],
    ["P", offer, "pin"],
    ["d", offer, "delete"],
    ["R", offer, "rename"],
    ["a", offer, "archive"],
    ["s", offer, "select"],
    ["w", offer, "share"],
    ["x", offer, null],
    ["p", { ...offer, archived: true }, null],
    ["w", { ...offer, canShare: false }, null],
    ["s", { ...offer, canSelect: false }, null],
  ] as const)("%s → %s", (key, given, action) => expect(chatMenuKey({ ...plain, key }, given)).toBe(action));

  it.each(["ctrlKey", "altKey", "metaKey"] as const)("ignores a letter with %s", (modifier) => {
    expect(chatMenuKey({ ...plain, key: "d", [modifier]: true }, offer)).toBeNull();
  });

  it("measures pasted text in UTF-8 bytes", () => {
    expect(utf8Bytes("é".repeat(100_000) + "a")).toBe(200_001);
  });
});
