// Shared pieces of the Office Open XML writers.

export const XML_DECLARATION = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n';

/**
 * Escapes text and attribute values, a carriage return included, and drops the characters XML 1.0 does not
 * allow (C0 controls other than tab, line feed and carriage return, lone surrogates, U+FFFE and U+FFFF): one
 * such character, for example a terminal colour code in a pasted log, makes the whole package unreadable.
 */
export function escapeXml(text: string): string {
  return text.replace(
    /[&<>"\r]|[\x00-\x08\x0B\x0C\x0E-\x1F\uFFFE\uFFFF]|[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g,
    (ch) => ESCAPES[ch] ?? "",
  );
}

// A carriage return written as itself is read back as a line feed (XML normalises line ends), so it is written
// as a character reference, which survives.
const ESCAPES: Record<string, string> = { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "\r": "&#13;" };

export type Attrs = Record<string, string | number>;

function attrText(attrs: Attrs | undefined): string {
  let out = "";
  if (attrs) for (const key of Object.keys(attrs)) out += ` ${key}="${escapeXml(String(attrs[key]))}"`;
  return out;
}

/** One element; without inner content it is written self-closing. */
export function el(name: string, attrs?: Attrs, inner?: string): string {
  return inner === undefined ? `<${name}${attrText(attrs)}/>` : `<${name}${attrText(attrs)}>${inner}</${name}>`;
}

export function xmlPart(root: string): string {
  return XML_DECLARATION + root;
}

const CONTENT_TYPES_NS = "http://schemas.openxmlformats.org/package/2006/content-types";
const RELATIONSHIPS_NS = "http://schemas.openxmlformats.org/package/2006/relationships";
export const RELATIONSHIP_TYPE = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
export const R_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

/** "[Content_Types].xml" with the two defaults every package carries and one override per part. */
export function contentTypesXml(overrides: readonly [partName: string, contentType: string][]): string {
  const defaults =
    el("Default", { Extension: "rels", ContentType: "application/vnd.openxmlformats-package.relationships+xml" }) +
    el("Default", { Extension: "xml", ContentType: "application/xml" });
  const parts = overrides.map(([PartName, ContentType]) => el("Override", { PartName, ContentType })).join("");
  return xmlPart(el("Types", { xmlns: CONTENT_TYPES_NS }, defaults + parts));
}

/** A relationships part; each entry is [Id, relationship type name, Target]. */
export function relationshipsXml(rels: readonly [id: string, type: string, target: string][]): string {
  const inner = rels.map(([Id, type, Target]) => el("Relationship", { Id, Type: RELATIONSHIP_TYPE + type, Target })).join("");
  return xmlPart(el("Relationships", { xmlns: RELATIONSHIPS_NS }, inner));
}
