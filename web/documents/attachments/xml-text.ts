// Pulling text out of Office XML without a parser: the few element shapes Office writes for text.

const NAMED: Record<string, string> = { amp: "&", lt: "<", gt: ">", quot: '"', apos: "'" };

export function decodeXmlEntities(text: string): string {
  return text.replace(/&(amp|lt|gt|quot|apos|#[0-9]+|#x[0-9a-f]+);/gi, (whole, body: string) => {
    if (body[0] !== "#") return NAMED[body.toLowerCase()];
    const code = body[1] === "x" || body[1] === "X" ? parseInt(body.slice(2), 16) : parseInt(body.slice(1), 10);
    if (!Number.isFinite(code) || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return "";
    return String.fromCodePoint(code);
  });
}

function escapeTag(tag: string): string {
  return tag.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
}

export interface XmlElement {
  attrs: string;
  inner: string;
  selfClosed: boolean;
}

/**
 * Each element of a tag, from its start tag to the nearest end tag (Office never nests the tags read
 * here in themselves). A plain scan, so text without end tags costs one pass, not a backtracking search.
 */
export function* eachXmlElement(xml: string, tag: string): Generator<XmlElement> {
  const open = `<${tag}`;
  const close = `</${tag}>`;
  let at = 0;
  for (;;) {
    const start = xml.indexOf(open, at);
    if (start < 0) break;
    const next = xml[start + open.length];
    if (next !== ">" && next !== "/" && next !== " " && next !== "\t" && next !== "\n" && next !== "\r") {
      at = start + open.length;
      continue;
    }
    const tagEnd = xml.indexOf(">", start);
    if (tagEnd < 0) break;
    if (xml[tagEnd - 1] === "/") {
      yield { attrs: xml.slice(start + open.length, tagEnd - 1), inner: "", selfClosed: true };
      at = tagEnd + 1;
      continue;
    }
    const end = xml.indexOf(close, tagEnd + 1);
    if (end < 0) break;
    yield { attrs: xml.slice(start + open.length, tagEnd), inner: xml.slice(tagEnd + 1, end), selfClosed: false };
    at = end + close.length;
  }
}

export function xmlElements(xml: string, tag: string): XmlElement[] {
  return [...eachXmlElement(xml, tag)];
}

/** Elements of one tag holding plain text only; their decoded texts joined. */
export function xmlElementText(xml: string, tag: string): string {
  let text = "";
  for (const element of eachXmlElement(xml, tag)) {
    if (!element.selfClosed && !element.inner.includes("<")) text += decodeXmlEntities(element.inner);
  }
  return text;
}

export function xmlAttribute(attrs: string, name: string): string | null {
  const match = new RegExp(`(?:^|\\s)${escapeTag(name)}\\s*=\\s*("([^"]*)"|'([^']*)')`).exec(attrs);
  return match ? decodeXmlEntities(match[2] ?? match[3]) : null;
}

export function numberedParts(names: readonly string[], dir: string, prefix: string): string[] {
  const pattern = new RegExp(`^${escapeTag(dir)}/${escapeTag(prefix)}(\\d+)\\.xml$`);
  return names
    .map((name) => ({ name, match: pattern.exec(name) }))
    .filter((e): e is { name: string; match: RegExpExecArray } => e.match !== null)
    .sort((a, b) => Number(a.match[1]) - Number(b.match[1]))
    .map((e) => e.name);
}
