import type { Element, ElementContent, Root } from "hast";

/**
 * Link and image hardening for the reply view, deciding exactly as the pipeline's stock hardening step does
 * with the reply view's settings (links anywhere, any protocol not known to be dangerous; images from our
 * own page, `data:image/` and `blob:`), without its cost: that step parsed the wildcard prefix as an address
 * for every link, a parse that fails by throwing, which made hardening a tenth of a long reply's rendering.
 */

const BLOCKED_PROTOCOLS = new Set(["javascript:", "data:", "file:", "vbscript:"]);
const BLOCKED_LINK_CLASS = "text-gray-500";
const BLOCKED_IMAGE_CLASS = "inline-block bg-gray-200 dark:bg-gray-700 text-gray-600 dark:text-gray-400 px-3 py-1 rounded text-sm";

function parse(address: string, base: string): URL | null {
  try {
    return new URL(address);
  } catch {
    try {
      return new URL(address, base);
    } catch {
      return null;
    }
  }
}

function isPathRelative(address: string) {
  return address.startsWith("/") || address.startsWith("./") || address.startsWith("../");
}

/**
 * Path, query and fragment of an address on our own origin. A path that normalised to start with `//` would
 * read as another host, so it keeps a `/.` in front.
 */
function pathRelative(url: URL) {
  const path = url.pathname + url.search + url.hash;
  return url.pathname.startsWith("//") ? `/.${path}` : path;
}

/** Whether a `blob:` address is one a link or image may keep as written. */
function keepsBlob(address: string) {
  try {
    return new URL(address).protocol === "blob:" && address.length > 5 && address.slice(5) !== "invalid";
  } catch {
    return false;
  }
}

export interface LinkRules {
  /** Our page's address prefix: relative addresses resolve against it, and images may load only below it. */
  ownPrefix: string;
}

/** What a link's or image's address becomes, or null when it is blocked. */
function hardenedAddress(address: unknown, isImage: boolean, ownPrefix: string, ownPage: URL | null): string | null {
  if (!address || typeof address !== "string") return null;
  if (!isImage && address.startsWith("#")) {
    try {
      if (new URL(address, "http://example.com").hash === address) return address;
    } catch {
      // read as an address below
    }
  }
  if (address.startsWith("data:")) return isImage && address.startsWith("data:image/") ? address : null;
  if (address.startsWith("blob:")) return keepsBlob(address) ? address : null;
  const url = parse(address, ownPrefix);
  if (!url || BLOCKED_PROTOCOLS.has(url.protocol)) return null;
  if (url.protocol !== "http:" && url.protocol !== "https:") return url.href;
  const relative = isPathRelative(address);
  if (isImage) {
    const ours = ownPage !== null && ownPage.origin === url.origin && url.href.startsWith(ownPage.href);
    if (!ours) return null;
  }
  return relative ? pathRelative(url) : url.href;
}

function blockedLink(link: Element): Element {
  return {
    type: "element",
    tagName: "span",
    properties: { title: `Blocked URL: ${String(link.properties.href)}`, class: BLOCKED_LINK_CLASS },
    children: [...link.children, { type: "text", value: " [blocked]" }],
  };
}

function blockedImage(image: Element): Element {
  return {
    type: "element",
    tagName: "span",
    properties: { class: BLOCKED_IMAGE_CLASS },
    children: [{ type: "text", value: `[Image blocked: ${String(image.properties.alt || "No description")}]` }],
  };
}

/**
 * A rehype step that opens every kept link in a new context without an opener and shows a blocked link or
 * image as a marked span. It walks without recursion, so a deep reply cannot exhaust the stack here.
 */
export function hardenReplyLinks(rules: LinkRules) {
  const ownPage = parse(rules.ownPrefix, rules.ownPrefix);
  return (tree: Root) => {
    const pending: { children: (Root["children"][number] | null)[] }[] = [tree];
    for (let parent = pending.pop(); parent; parent = pending.pop()) {
      const { children } = parent;
      if (children.includes(null)) parent.children = children.filter((child) => child !== null);
      const kept = parent.children as ElementContent[];
      for (let index = 0; index < kept.length; index++) {
        const node = kept[index];
        if (node.type !== "element") continue;
        if (node.tagName === "a") {
          const href = hardenedAddress(node.properties.href, false, rules.ownPrefix, ownPage);
          if (href === null) {
            // What the link held is hardened in the span that takes its place.
            const span = blockedLink(node);
            kept[index] = span;
            pending.push(span);
            continue;
          }
          Object.assign(node.properties, { href, target: "_blank", rel: "noopener noreferrer" });
        } else if (node.tagName === "img") {
          const src = hardenedAddress(node.properties.src, true, rules.ownPrefix, ownPage);
          if (src === null) {
            kept[index] = blockedImage(node);
            continue;
          }
          node.properties.src = src;
        }
        pending.push(node);
      }
    }
  };
}
