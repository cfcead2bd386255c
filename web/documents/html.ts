// Reading blocks out of a widget's HTML, and writing the HTML export of a Markdown document.

import { parseInlineRuns, type Block, type InlineRun } from "./model";

const ENTITIES: Record<string, string> = {
  "&amp;": "&",
  "&lt;": "<",
  "&gt;": ">",
  "&quot;": '"',
  "&#39;": "'",
  "&apos;": "'",
  "&nbsp;": " ",
};

/** Each reference is decoded once, so "&amp;lt;" stays the text "&lt;". */
export function decodeHtmlEntities(text: string): string {
  return text.replace(/&(?:amp|lt|gt|quot|#39|apos|nbsp);/g, (ref) => ENTITIES[ref]);
}

export function escapeHtml(text: string): string {
  return text.replace(/[&<>"]/g, (ch) => (ch === "&" ? "&amp;" : ch === "<" ? "&lt;" : ch === ">" ? "&gt;" : "&quot;"));
}

interface Tag {
  start: number;
  end: number; // index after ">"
  name: string; // lower case
  closing: boolean;
}

/**
 * Finds the next tag at or after `from`. A "<" that does not open a tag (followed by something other
 * than a letter, "/", "!" or "?") is text, as in a browser. `gtAfter` remembers the last ">" search so a
 * document full of unclosed "<" stays linear.
 */
function tagScanner(html: string) {
  let gtFrom = -1;
  let gtAt = -1;
  const nextGt = (from: number) => {
    if (!(gtFrom !== -1 && gtFrom <= from && (gtAt === -1 || gtAt >= from))) {
      gtFrom = from;
      gtAt = html.indexOf(">", from);
    }
    return gtAt;
  };
  return (from: number): Tag | null => {
    let lt = html.indexOf("<", from);
    while (lt !== -1) {
      const after = html[lt + 1] ?? "";
      if (/[A-Za-z/!?]/.test(after)) {
        const gt = nextGt(lt + 1);
        if (gt === -1) return null;
        const closing = after === "/";
        const m = /^[A-Za-z][A-Za-z0-9-]*/.exec(html.slice(lt + (closing ? 2 : 1), Math.min(gt, lt + 40)));
        return { start: lt, end: gt + 1, name: m ? m[0].toLowerCase() : "", closing };
      }
      lt = html.indexOf("<", lt + 1);
    }
    return null;
  };
}

function findClosing(nextTag: (from: number) => Tag | null, name: string, from: number): Tag | null {
  for (let tag = nextTag(from); tag; tag = nextTag(tag.end)) {
    if (tag.closing && tag.name === name) return tag;
  }
  return null;
}

const DROPPED = new Set(["script", "style", "head", "svg", "noscript"]);

/** Removes comments, then script, style, head, svg and noscript elements with everything inside them. */
function stripHidden(html: string): string {
  let out = "";
  let at = 0;
  for (;;) {
    const open = html.indexOf("<!--", at);
    if (open === -1) break;
    out += html.slice(at, open);
    const close = html.indexOf("-->", open + 4);
    at = close === -1 ? html.length : close + 3;
  }
  out += html.slice(at);
  const nextTag = tagScanner(out);
  let kept = "";
  at = 0;
  for (let tag = nextTag(0); tag; ) {
    if (!tag.closing && DROPPED.has(tag.name)) {
      kept += out.slice(at, tag.start);
      const close = findClosing(nextTag, tag.name, tag.end);
      at = close ? close.end : out.length;
      tag = close ? nextTag(close.end) : null;
    } else {
      tag = nextTag(tag.end);
    }
  }
  return kept + out.slice(at);
}

function trimSpacesBeforeBreaks(text: string): string {
  return text
    .split("\n")
    .map((line, i, all) => {
      if (i === all.length - 1) return line;
      let end = line.length;
      while (end > 0 && (line[end - 1] === " " || line[end - 1] === "\t")) end--;
      return line.slice(0, end);
    })
    .join("\n");
}

const BREAK_AFTER = new Set(["p", "div", "li", "h1", "h2", "h3", "h4", "h5", "h6", "tr"]);

export function htmlText(fragment: string): string {
  const nextTag = tagScanner(fragment);
  let out = "";
  let at = 0;
  for (let tag = nextTag(0); tag; tag = nextTag(tag.end)) {
    out += fragment.slice(at, tag.start);
    if (tag.name === "br" || (tag.closing && BREAK_AFTER.has(tag.name))) out += "\n";
    at = tag.end;
  }
  out += fragment.slice(at);
  return trimSpacesBeforeBreaks(decodeHtmlEntities(out));
}

const FOUND = new Set(["h1", "h2", "h3", "h4", "h5", "h6", "pre", "li", "p", "blockquote"]);

/**
 * Headings, preformatted text, list items, paragraphs and block quotes in document order. A matched
 * element is taken whole; one without an end tag runs to the end of the document, so no text is lost.
 */
export function htmlBlocks(html: string): Block[] {
  const source = stripHidden(html);
  const nextTag = tagScanner(source);
  const blocks: Block[] = [];
  for (let tag = nextTag(0); tag; ) {
    if (tag.closing || !FOUND.has(tag.name)) {
      tag = nextTag(tag.end);
      continue;
    }
    const close = findClosing(nextTag, tag.name, tag.end);
    const text = htmlText(source.slice(tag.end, close ? close.start : source.length)).trim();
    const name = tag.name;
    if (name === "pre") blocks.push({ type: "code", text });
    else if (name === "li") blocks.push({ type: "listItem", inlines: parseInlineRuns(text) });
    else if (name === "blockquote") blocks.push({ type: "quote", inlines: parseInlineRuns(text) });
    else if (name === "p") {
      if (text !== "") blocks.push({ type: "paragraph", inlines: parseInlineRuns(text) });
    } else blocks.push({ type: "heading", level: Number(name[1]), inlines: parseInlineRuns(text) });
    tag = close ? nextTag(close.end) : null;
  }
  return blocks;
}

function inlineHtml(runs: readonly InlineRun[]): string {
  let out = "";
  for (const run of runs) {
    if (run.code) {
      out += `<code>${escapeHtml(run.text)}</code>`;
      continue;
    }
    let html = escapeHtml(run.text);
    if (run.link !== undefined && /^https?:/i.test(run.link)) html = `<a href="${escapeHtml(run.link)}">${html}</a>`;
    if (run.italic) html = `<em>${html}</em>`;
    if (run.bold) html = `<strong>${html}</strong>`;
    out += html;
  }
  return out;
}

function blockHtml(block: Block): string {
  switch (block.type) {
    case "heading": {
      const level = Math.min(6, Math.max(1, Math.trunc(block.level) || 1));
      return `<h${level}>${inlineHtml(block.inlines)}</h${level}>`;
    }
    case "paragraph":
      return `<p>${inlineHtml(block.inlines)}</p>`;
    case "listItem":
      return `<li>${inlineHtml(block.inlines)}</li>`;
    case "quote":
      return `<blockquote>${inlineHtml(block.inlines)}</blockquote>`;
    case "code":
      return `<pre><code>${escapeHtml(block.text)}</code></pre>`;
    case "table": {
      const head = block.header.map((cell) => `<th>${escapeHtml(cell)}</th>`).join("");
      const rows = block.rows.map((row) => `<tr>${row.map((cell) => `<td>${escapeHtml(cell)}</td>`).join("")}</tr>`);
      return `<table><thead><tr>${head}</tr></thead><tbody>${rows.join("\n")}</tbody></table>`;
    }
  }
}

export function htmlDocument(title: string, blocks: readonly Block[]): string {
  const lines = ["<!doctype html>", "<html>", "<head>", '<meta charset="utf-8">', `<title>${escapeHtml(title)}</title>`, "</head>", "<body>"];
  if (blocks.length > 0) lines.push(blocks.map(blockHtml).join("\n"));
  lines.push("</body>", "</html>");
  return lines.join("\n") + "\n";
}
