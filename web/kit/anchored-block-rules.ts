import { Lexer } from "marked";

/**
 * The reply view splits a reply into blocks with marked's lexer, which tries its block rules, each a pattern
 * starting with `^`, on the whole rest of the reply, once per block. JavaScriptCore does not treat that `^`
 * as an anchor for several of them (tables, rules, setext headings, HTML, quotes): a rule that fails at the
 * start is tried again at every later position, so splitting cost the square of the reply's length (a
 * minute for a megabyte in the window, never finishing for five). A sticky copy is tried only where the rest
 * begins, which is the only place `^` can match without the `m` flag, so it matches exactly what the rule
 * matched.
 */
export function anchored(pattern: RegExp): RegExp {
  if (!pattern.source.startsWith("^") || /[gmy]/.test(pattern.flags)) return pattern;
  const sticky = new RegExp(pattern.source, `${pattern.flags}y`);
  // Every use a rule gets (exec, test, match, replace, search) goes through `exec`; a sticky pattern starts
  // at `lastIndex`, which a match before has moved, so each use starts again at 0. `split` builds a pattern
  // of its own and never sees this one.
  Object.defineProperty(sticky, "exec", {
    value(text: string) {
      sticky.lastIndex = 0;
      return RegExp.prototype.exec.call(sticky, text);
    },
  });
  return sticky;
}

type RuleTable = Record<string, unknown>;

function anchorTable(table: RuleTable) {
  for (const [name, rule] of Object.entries(table)) if (rule instanceof RegExp) table[name] = anchored(rule);
}

let installed = false;

/**
 * Makes marked's block rules, and the list-item pattern it builds for each list, sticky for every lexer in
 * the page. The lexer keeps its rules in shared tables, so this holds for the copy the Markdown pipeline
 * uses as well. Idempotent.
 */
export function anchorBlockRules() {
  if (installed) return;
  installed = true;
  for (const table of Object.values(Lexer.rules.block) as RuleTable[]) anchorTable(table);
  const other = (new Lexer() as unknown as { tokenizer: { rules: { other: RuleTable } } }).tokenizer.rules.other;
  anchorTable(other);
  const listItem = other.listItemRegex as (bullet: string) => RegExp;
  other.listItemRegex = (bullet: string) => anchored(listItem(bullet));
}
