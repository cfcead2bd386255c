import type { Element, ElementContent, Root, RootContent } from "hast";

/**
 * Images in a reply load only from our own page, `data:image/` and `blob:`. A model can be steered by text it
 * read into writing an image whose address carries the conversation out, and an image loads without a
 * click; so any other image becomes a link the user may choose to open.
 */

/** Our page's own address prefix ("morvo://localhost/", or the dev server's), the only remote allowed. */
export function ownImagePrefix(location: { protocol: string; host: string }): string {
  return `${location.protocol}//${location.host}/`;
}

/** The address an image may load from as written, or undefined when it must not load by itself. */
export function localImageAddress(address: unknown, ownPrefix: string): string | undefined {
  if (typeof address !== "string") return undefined;
  const trimmed = address.trim();
  if (/^data:image\//i.test(trimmed) || /^blob:/i.test(trimmed)) return trimmed;
  let resolved: URL;
  try {
    resolved = new URL(trimmed, ownPrefix);
  } catch {
    return undefined;
  }
  return resolved.href.startsWith(ownPrefix) ? resolved.href : undefined;
}

/** Candidates of a `srcset`, split as the HTML parser does (a data address may hold commas). */
export function srcsetAddresses(srcset: string): string[] {
  const addresses: string[] = [];
  let index = 0;
  while (index < srcset.length) {
    while (index < srcset.length && /[\s,]/.test(srcset[index])) index++;
    if (index >= srcset.length) break;
    const start = index;
    while (index < srcset.length && !/\s/.test(srcset[index])) index++;
    let address = srcset.slice(start, index);
    if (address.endsWith(",")) {
      address = address.replace(/,+$/, "");
    } else {
      // Skip the descriptors up to the comma that ends this candidate, parentheses included.
      let depth = 0;
      while (index < srcset.length && (depth > 0 || srcset[index] !== ",")) {
        if (srcset[index] === "(") depth++;
        else if (srcset[index] === ")" && depth > 0) depth--;
        index++;
      }
    }
    addresses.push(address);
  }
  return addresses;
}

function text(value: string): ElementContent {
  return { type: "text", value };
}

function openableAddress(address: unknown): string | undefined {
  if (typeof address !== "string") return undefined;
  try {
    const url = new URL(address.trim());
    return url.protocol === "https:" || url.protocol === "http:" ? url.href : undefined;
  } catch {
    return undefined;
  }
}

/** What stands in for an image that may not load: a link to it, or inside a link its description. */
function standIn(image: Element, insideLink: boolean): ElementContent[] {
  const address = openableAddress(image.properties.src);
  const alt = typeof image.properties.alt === "string" ? image.properties.alt.trim() : "";
  const label = alt || address || "";
  if (!address || insideLink) return label ? [text(label)] : [];
  return [
    {
      type: "element",
      tagName: "a",
      properties: { href: address, dataReplyImage: "" },
      children: [text(label)],
    },
  ];
}

function allowedSource(source: Element, ownPrefix: string): boolean {
  const srcset = source.properties.srcSet;
  const value = Array.isArray(srcset) ? srcset.join(",") : typeof srcset === "string" ? srcset : "";
  return srcsetAddresses(value).every((address) => localImageAddress(address, ownPrefix) !== undefined);
}

/**
 * A rehype step that keeps every image of a reply local (see above). It walks the tree without recursion,
 * so a deep reply cannot exhaust the stack here.
 */
export function keepImagesLocal(ownPrefix: string) {
  return (tree: Root) => {
    const pending: { parent: Root | Element; insideLink: boolean }[] = [{ parent: tree, insideLink: false }];
    for (let next = pending.pop(); next; next = pending.pop()) {
      const { parent, insideLink } = next;
      const children: RootContent[] = [];
      for (const child of parent.children) {
        if (child.type !== "element") {
          children.push(child);
          continue;
        }
        if (child.tagName === "img") {
          const local = localImageAddress(child.properties.src, ownPrefix);
          if (local === undefined) {
            children.push(...standIn(child, insideLink));
            continue;
          }
          child.properties.src = local;
          delete child.properties.srcSet;
        } else if (child.tagName === "source" && !allowedSource(child, ownPrefix)) {
          continue;
        }
        children.push(child);
        pending.push({ parent: child, insideLink: insideLink || child.tagName === "a" });
      }
      parent.children = children as typeof parent.children;
    }
  };
}
