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
export function anchored(pattern: RegExp, mayMatch: (text: string) => boolean = () => true): RegExp {
  if (!pattern.source.startsWith("^") || /[gmy]/.test(pattern.flags)) return pattern;
  const sticky = new RegExp(pattern.source, `${pattern.flags}y`);
  // Every use a rule gets (exec, test, match, replace, search) goes through `exec`; a sticky pattern starts
  // at `lastIndex`, which a match before has moved, so each use starts again at 0. `split` builds a pattern
  // of its own and never sees this one.
  Object.defineProperty(sticky, "exec", {
    value(text: string) {
      if (!mayMatch(text)) return null;
      sticky.lastIndex = 0;
      return RegExp.prototype.exec.call(sticky, text);
    },
  });
  return sticky;
}

const UNDERLINE = /^ {0,3}(?:=+|-+)[ \t]*$/;
const BLANK = /^[ \t]*$/;
// How far the look for an underline reads before leaving the decision to the rule itself.
const UNDERLINE_LOOKAHEAD = 8192;

/**
 * Whether `text` may open a setext heading: a heading's text cannot run past a blank line, so it needs an
 * underline (a line of `=` or `-`) below its first line and above the first blank one. False only when
 * that is certain; a long stretch without either answers true.
 */
export function mayOpenSetextHeading(text: string): boolean {
  for (let end = text.indexOf("\n"); end !== -1; ) {
    if (end >= UNDERLINE_LOOKAHEAD) return true;
    const next = text.indexOf("\n", end + 1);
    const line = text.slice(end + 1, next === -1 ? text.length : next);
    if (UNDERLINE.test(line)) return true;
    if (next !== -1 && BLANK.test(line)) return false;
    end = next;
  }
  return false;
}

// The setext heading rules read a whole paragraph before they fail, for every paragraph of a reply, which
// even sticky cost a tenth of splitting a long reply in JavaScriptCore; almost no paragraph is a heading.
const setextHeading = (rule: RegExp) => anchored(rule, mayOpenSetextHeading);

/** The form a block rule of the given name takes once installed. */
export function installedRule(name: string, rule: RegExp): RegExp {
  return name.startsWith("lheading") ? setextHeading(rule) : anchored(rule);
}

type RuleTable = Record<string, unknown>;

function anchorTable(table: RuleTable) {
  for (const [name, rule] of Object.entries(table)) if (rule instanceof RegExp) table[name] = installedRule(name, rule);
}

let installed = false;

/**
 * Makes marked's block rules, and the list-item pattern it builds for each list, sticky for every lexer in
 * the page; the setext heading rules are also tried only where an underline may follow. The lexer keeps
 * its rules in shared tables, so this holds for the copy the Markdown pipeline uses as well. Idempotent.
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
