// Modules that import one another load half-initialised (whichever is evaluated first sees the other's
// bindings before they exist), and they can no longer be read or moved one at a time. This walks the page's
// and the stand-ins' import graphs and names every cycle. Type-only imports count too: they load nothing,
// but a cycle of them still ties two modules together. Dynamic `import()` is left out: it runs after both
// modules have finished loading.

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

describe("no import cycles", () => {
  const web = fileURLToPath(new URL(".", import.meta.url));
  it.each([
    ["the page", web, { "@/": web }],
    ["the stand-ins", resolve(web, "../stand-ins"), {}],
  ])("in %s", (_name, root, aliases) => {
    const graph = importGraph(root, aliases);
    expect(graph.unresolved).toEqual([]);
    expect(describeCycles(root, graph)).toEqual([]);
  });
});
