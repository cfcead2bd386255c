// Modules that import one another load half-initialised (whichever is evaluated first sees the other's
// bindings before they exist), and they can no longer be read or moved one at a time. This walks the page's
// and the stand-ins' import graphs and names every cycle. Type-only imports count too: they load nothing,
// but a cycle of them still ties two modules together. Dynamic `import()` is left out: it runs after both
// modules have finished loading.
//
// The page's folders also stand on floors: a module imports only from its own floor or the ones below, so a
// folder can be read knowing only what lies beneath it, and no two folders lean on each other. Every import
// that runs from a lower floor to a higher one is named, and so is a module in a folder with no floor.

import { mkdtempSync, mkdirSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, relative, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import ts from "typescript";
import { afterAll, describe, expect, it } from "vitest";

const SOURCE = /\.(ts|tsx|mts|js|mjs|cjs)$/;
const SKIPPED_FOLDERS = new Set(["node_modules", "dist"]);
const RESOLVED_ENDINGS = ["", ".ts", ".tsx", ".mts", ".js", ".mjs", ".cjs", "/index.ts", "/index.tsx", "/index.js", "/index.mjs"];

interface Graph {
  edges: Map<string, string[]>;
  /** Local specifiers (relative or aliased) that match no file: a walker that misses them sees no cycle. */
  unresolved: string[];
}

function sourceFiles(folder: string): string[] {
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) return SKIPPED_FOLDERS.has(entry.name) ? [] : sourceFiles(path);
    return entry.isFile() && SOURCE.test(entry.name) ? [path] : [];
  });
}

/** The specifiers of a file's import and export-from statements. */
function loadedSpecifiers(path: string): string[] {
  const text = readFileSync(path, "utf8");
  const source = ts.createSourceFile(path, text, ts.ScriptTarget.Latest, false, path.endsWith("x") ? ts.ScriptKind.TSX : undefined);
  const specifiers: string[] = [];
  for (const statement of source.statements) {
    if (!ts.isImportDeclaration(statement) && !ts.isExportDeclaration(statement)) continue;
    const specifier = statement.moduleSpecifier;
    if (specifier && ts.isStringLiteral(specifier)) specifiers.push(specifier.text);
  }
  return specifiers;
}

function resolveSpecifier(written: string, from: string, aliases: Record<string, string>): string | null | undefined {
  // A query such as "?raw" asks the bundler for the file in another form; the file is the same.
  const specifier = written.replace(/\?.*$/, "");
  const alias = Object.keys(aliases).find((prefix) => specifier.startsWith(prefix));
  let base: string;
  if (alias !== undefined) base = join(aliases[alias], specifier.slice(alias.length));
  else if (specifier.startsWith(".")) base = resolve(dirname(from), specifier);
  else return undefined; // a package or a built-in module
  for (const ending of RESOLVED_ENDINGS) {
    const candidate = base + ending;
    try {
      if (statSync(candidate).isFile()) return candidate;
    } catch {
      // not this ending
    }
  }
  return null;
}

function importGraph(root: string, aliases: Record<string, string> = {}): Graph {
  const edges = new Map<string, string[]>();
  const unresolved: string[] = [];
  for (const file of sourceFiles(root)) {
    const targets: string[] = [];
    for (const specifier of loadedSpecifiers(file)) {
      const target = resolveSpecifier(specifier, file, aliases);
      if (target === null) unresolved.push(`${relative(root, file)}: ${specifier}`);
      else if (target !== undefined) targets.push(target);
    }
    edges.set(file, targets);
  }
  return { edges, unresolved };
}

/** One cycle per strongly connected group of modules, as the path that closes it. */
function importCycles(edges: Map<string, string[]>): string[][] {
  let counter = 0;
  const index = new Map<string, number>();
  const low = new Map<string, number>();
  const stack: string[] = [];
  const onStack = new Set<string>();
  const groups: string[][] = [];
  const visit = (node: string) => {
    index.set(node, counter);
    low.set(node, counter);
    counter++;
    stack.push(node);
    onStack.add(node);
    for (const next of edges.get(node) ?? []) {
      if (!index.has(next)) {
        visit(next);
        low.set(node, Math.min(low.get(node)!, low.get(next)!));
      } else if (onStack.has(next)) {
        low.set(node, Math.min(low.get(node)!, index.get(next)!));
      }
    }
    if (low.get(node) !== index.get(node)) return;
    const group: string[] = [];
    let member: string;
    do {
      member = stack.pop()!;
      onStack.delete(member);
      group.push(member);
    } while (member !== node);
    if (group.length > 1 || (edges.get(node) ?? []).includes(node)) groups.push(group);
  };
  for (const node of [...edges.keys()].sort()) if (!index.has(node)) visit(node);
  return groups.map((group) => shortestLoop([...group].sort()[0], new Set(group), edges));
}

function shortestLoop(start: string, group: Set<string>, edges: Map<string, string[]>): string[] {
  const cameFrom = new Map<string, string>();
  const queue = [start];
  while (queue.length > 0) {
    const node = queue.shift()!;
    for (const next of edges.get(node) ?? []) {
      if (!group.has(next)) continue;
      if (next === start) {
        const path = [start];
        for (let at = node; at !== start; at = cameFrom.get(at)!) path.splice(1, 0, at);
        return [...path, start];
      }
      if (!cameFrom.has(next)) {
        cameFrom.set(next, node);
        queue.push(next);
      }
    }
  }
  return [start];
}

function describeCycles(root: string, graph: Graph): string[] {
  return importCycles(graph.edges).map((loop) => loop.map((file) => relative(root, file)).join(" → "));
}

/**
 * The page's folders from the ground floor up. A module belongs to the longest folder listed that holds it
 * ("." holds only the files at the top of the page's folder).
 */
const PAGE_FLOORS = [
  "records", // shapes every subsystem shares: threads, settings, ids, storage, text cuts, agent events
  "bridge", // the host bridge: invoke, SQL, updates
  "kit", // the component kit and the theme
  "documents",
  "models",
  "engine/provider", // the local chat model and the messages it takes
  "engine/prompts",
  "sync",
  "engine/tools",
  "voice",
  "engine/loops",
  "engine/images",
  "engine/controller",
  "engine/tasks",
  "ui",
  ".", // the entry and the app shell
];

/**
 * Imports that may run up a floor, each with the reason it has to. Keep it short: every entry ties a lower
 * folder to a higher one.
 */
const ALLOWED_UPWARD: Record<string, string> = {};

/** Tests and their helpers may drive a folder from above; only product modules stand on floors. */
function onAFloor(path: string): boolean {
  const parts = path.split("/");
  if (parts.some((part) => part === "testing" || part === "testdata" || part === "e2e")) return false;
  return !/\.test\.[^/]+$/.test(path);
}

function floorOf(path: string, floors: readonly string[]): number {
  let found = -1;
  let longest = -1;
  floors.forEach((folder, floor) => {
    const holds = folder === "." ? !path.includes("/") : path.startsWith(`${folder}/`);
    if (holds && folder.length > longest) {
      found = floor;
      longest = folder.length;
    }
  });
  return found;
}

/**
 * What breaks the page's floors: a module in a folder with no floor, an import up a floor that is not
 * allowed, an allowance no import uses any more, and two folders that import each other.
 */
function floorFaults(root: string, graph: Graph, floors: readonly string[], allowed: Record<string, string>): string[] {
  const faults: string[] = [];
  const used = new Set<string>();
  const folderEdges = new Set<string>();
  for (const [file, targets] of graph.edges) {
    const from = relative(root, file);
    if (!onAFloor(from)) continue;
    const fromFloor = floorOf(from, floors);
    if (fromFloor < 0) {
      faults.push(`${from} stands on no floor`);
      continue;
    }
    for (const target of targets) {
      const to = relative(root, target);
      const toFloor = floorOf(to, floors);
      if (toFloor < 0 || toFloor === fromFloor) continue;
      folderEdges.add(`${floors[fromFloor]} → ${floors[toFloor]}`);
      if (toFloor < fromFloor) continue;
      const edge = `${from} → ${to}`;
      if (edge in allowed) used.add(edge);
      else faults.push(`${edge} runs up from ${floors[fromFloor]} to ${floors[toFloor]}`);
    }
  }
  for (const edge of Object.keys(allowed)) if (!used.has(edge)) faults.push(`${edge} is allowed but no longer imported`);
  for (const edge of folderEdges) {
    const [from, to] = edge.split(" → ");
    if (from < to && folderEdges.has(`${to} → ${from}`)) faults.push(`${from} and ${to} import each other`);
  }
  return faults;
}

describe("the walker", () => {
  const folder = mkdtempSync(join(tmpdir(), "import-graph-"));
  afterAll(() => rmSync(folder, { recursive: true, force: true }));
  const files: Record<string, string> = {
    "a.ts": 'import { b } from "./b";\nexport const a = b;',
    "b.ts": 'import { c } from "@/deep/c";\nexport const b = c;',
    "deep/c.ts": 'export { a as c } from "../a";',
    "types.ts": 'import type { Shape } from "./shape";\nexport type Both = Shape | number;',
    "shape.ts": 'import type { Both } from "./types";\nexport interface Shape { x: Both }',
    "lazy.mjs": 'export const load = () => import("./eager.mjs");',
    "eager.mjs": 'import { load } from "./lazy.mjs";\nexport const go = load;',
    "self.tsx": 'import "./self";\nexport const x = 1;',
    "missing.ts": 'import { gone } from "./gone";\nimport { z } from "zod";\nexport const m = [gone, z];',
  };
  for (const [name, text] of Object.entries(files)) {
    mkdirSync(dirname(join(folder, name)), { recursive: true });
    writeFileSync(join(folder, name), text);
  }
  const graph = importGraph(folder, { "@/": `${folder}/` });

  it("names cycles through an alias, a re-export and type-only imports, and a module that imports itself", () => {
    expect(describeCycles(folder, graph).sort()).toEqual(["a.ts → b.ts → deep/c.ts → a.ts", "self.tsx → self.tsx", "shape.ts → types.ts → shape.ts"]);
  });

  it("reports a local import that matches no file, and leaves packages alone", () => {
    expect(graph.unresolved).toEqual(["missing.ts: ./gone"]);
  });
});

describe("the floor check", () => {
  const floors = ["records", "engine/tools", "engine", "ui", "."];
  // A small page that keeps its floors; each case below plants one fault in a copy of it.
  const sound: Record<string, string> = {
    "main.tsx": 'import { view } from "@/ui/view";\nexport const app = view;',
    "ui/view.tsx": 'import { run } from "../engine/loop";\nimport type { Thread } from "@/records/thread";\nexport const view = (t: Thread) => run(t);',
    "engine/loop.ts": 'import { tool } from "./tools/tool";\nimport type { Thread } from "@/records/thread";\nexport const run = (t: Thread) => tool(t);',
    "engine/tools/tool.ts": 'import type { Thread } from "../../records/thread";\nexport const tool = (t: Thread) => t.id;',
    "ui/labels.ts": 'export const LABEL = "Send";',
    "records/thread.ts": "export interface Thread { id: string }",
    "records/thread.test.ts": 'import { view } from "@/ui/view";\nexport const checked = view;',
    "engine/testing/fake.ts": 'import { view } from "@/ui/view";\nexport const fake = view;',
  };
  const folders: string[] = [];
  afterAll(() => {
    for (const folder of folders) rmSync(folder, { recursive: true, force: true });
  });
  const faultsOf = (planted: Record<string, string>, allowed: Record<string, string> = {}) => {
    const folder = mkdtempSync(join(tmpdir(), "import-floors-"));
    folders.push(folder);
    for (const [name, text] of Object.entries({ ...sound, ...planted })) {
      mkdirSync(dirname(join(folder, name)), { recursive: true });
      writeFileSync(join(folder, name), text);
    }
    const graph = importGraph(folder, { "@/": `${folder}/` });
    return [...describeCycles(folder, graph), ...floorFaults(folder, graph, floors, allowed)];
  };

  it("passes a page whose imports all run down, and leaves tests and their helpers off the floors", () => {
    expect(faultsOf({})).toEqual([]);
  });

  it.each<[string, Record<string, string>, Record<string, string>, string[]]>([
    [
      "an import up a floor",
      { "engine/tools/tool.ts": 'import { LABEL } from "@/ui/labels";\nexport const tool = () => LABEL;' },
      {},
      ["engine/tools/tool.ts → ui/labels.ts runs up from engine/tools to ui"],
    ],
    [
      "a type-only import up a floor, written relative, and the two folders it ties together",
      { "records/extra.ts": 'import type { tool } from "../engine/tools/tool";\nexport type Kept = typeof tool;' },
      {},
      ["records/extra.ts → engine/tools/tool.ts runs up from records to engine/tools", "engine/tools and records import each other"],
    ],
    [
      "a module in a folder with no floor",
      { "extras/helper.ts": 'import type { Thread } from "@/records/thread";\nexport type Kept = Thread;' },
      {},
      ["extras/helper.ts stands on no floor"],
    ],
    [
      "an allowance that no import uses",
      {},
      { "records/thread.ts → ui/view.tsx": "kept after the import went" },
      ["records/thread.ts → ui/view.tsx is allowed but no longer imported"],
    ],
  ])("names %s", (_name, planted, allowed, faults) => {
    expect(faultsOf(planted, allowed)).toEqual(faults);
  });

  it("lets an allowed import run up, but still names the folders it ties together", () => {
    const upward = {
      "engine/loop.ts": 'import { LABEL } from "@/ui/labels";\nimport { tool } from "./tools/tool";\nexport const run = () => tool({ id: LABEL });',
    };
    expect(faultsOf(upward, { "engine/loop.ts → ui/labels.ts": "a planted allowance" })).toEqual(["engine and ui import each other"]);
  });

  it("names a cycle planted inside one floor", () => {
    const cycle = {
      "engine/loop.ts": 'import { step } from "./step";\nexport const run = () => step;',
      "engine/step.ts": 'import { run } from "./loop";\nexport const step = () => run;',
    };
    expect(faultsOf(cycle)).toEqual(["engine/loop.ts → engine/step.ts → engine/loop.ts"]);
  });
});

const web = fileURLToPath(new URL(".", import.meta.url));
let pageGraph: Graph | undefined;
/** Walked once for both checks: parsing every module of the page is the slow part. */
const thePage = () => (pageGraph ??= importGraph(web, { "@/": web }));
// Whichever check walks the page first may take longer than the runner's usual limit on a loaded machine.
const WALK_LIMIT_MS = 120_000;

describe("no import cycles", () => {
  it.each([
    ["the page", web, thePage],
    ["the stand-ins", resolve(web, "../stand-ins"), () => importGraph(resolve(web, "../stand-ins"))],
  ])("in %s", (_name, root, walk) => {
    const graph = walk();
    expect(graph.unresolved).toEqual([]);
    expect(describeCycles(root, graph)).toEqual([]);
  }, WALK_LIMIT_MS);
});

describe("the page's floors", () => {
  it("hold: every module stands on one and imports only from its own floor or below", () => {
    expect(floorFaults(web, thePage(), PAGE_FLOORS, ALLOWED_UPWARD)).toEqual([]);
  }, WALK_LIMIT_MS);
});
