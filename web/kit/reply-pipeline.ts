import { defaultRehypePlugins, defaultRemarkPlugins } from "streamdown";
import type { Pluggable, Plugin } from "unified";
import type { Root } from "hast";
import { keepImagesLocal, ownImagePrefix } from "./reply-images";
import { hardenReplyLinks } from "./reply-links";

type Transform = (tree: Root, file?: unknown) => Root | void;
type Configured = [Plugin<[Record<string, unknown>], Root, Root>, Record<string, unknown>];

const OWN_PREFIX = ownImagePrefix(globalThis.location ?? { protocol: "http:", host: "localhost" });
const rawPlugin = defaultRehypePlugins.raw as Plugin<[], Root, Root>;
const [sanitizePlugin, sanitizeSchema] = defaultRehypePlugins.sanitize as Configured;
const schemaProtocols = sanitizeSchema.protocols as Record<string, string[]>;
// Images from data: and blob: addresses are as local as our own page; the step after the sanitiser decides.
const replySchema = { ...sanitizeSchema, protocols: { ...schemaProtocols, src: [...schemaProtocols.src, "data", "blob"] } };

interface MarkdownNode {
  type: string;
  meta?: string | null;
  data?: { hProperties?: Record<string, unknown> };
  children?: MarkdownNode[];
}

/**
 * Hands a fence's meta string (after its language) to the code block, as the pipeline's stock step does,
 * in one plain walk: the stock step's generic visitor cost a fiftieth of rendering a long reply.
 */
export function keepCodeMeta(tree: MarkdownNode) {
  const pending = [tree];
  for (let node = pending.pop(); node; node = pending.pop()) {
    if (node.type === "code" && node.meta) {
      node.data ??= {};
      node.data.hProperties = { ...node.data.hProperties, metastring: node.meta };
    }
    if (node.children) pending.push(...node.children);
  }
}

interface FromMarkdownExtension {
  enter?: Record<string, unknown>;
  transforms?: ((tree: MarkdownNode) => MarkdownNode | undefined | void)[];
}

// What every literal autolink holds: a web address's scheme or `www.`, or the `@` of a mail or chat address.
const LITERAL_AUTOLINK_MARK = /https?:\/\/|www\.|@/i;

/** Whether any text of a Markdown tree could hold a literal autolink. */
export function mayHoldLiteralAutolink(tree: MarkdownNode): boolean {
  const pending = [tree];
  for (let node = pending.pop(); node; node = pending.pop()) {
    if (node.type === "text" && LITERAL_AUTOLINK_MARK.test((node as { value?: string }).value ?? "")) return true;
    if (node.children) pending.push(...node.children);
  }
  return false;
}

/**
 * GitHub's extensions look for literal autolinks in a second pass over every text of every block, with
 * four patterns and a generic visitor: a tenth of reading a long reply. Most blocks hold nothing such a
 * link starts with, and for those the pass is skipped; any other block gets it as before.
 */
export function skipIdleAutolinkPass(this: { data(key: string): unknown }) {
  const extensions = ((this.data("fromMarkdownExtensions") ?? []) as unknown[]).flat(Infinity) as FromMarkdownExtension[];
  for (const extension of extensions) {
    if (!extension.transforms || !extension.enter || !("literalAutolink" in extension.enter)) continue;
    extension.transforms = extension.transforms.map(
      (transform) => (tree: MarkdownNode) => (mayHoldLiteralAutolink(tree) ? transform(tree) : undefined),
    );
  }
}

/**
 * The Markdown steps of the reply view's pipeline: GitHub's extensions (their literal-autolink pass only
 * where one may be), then fence meta strings kept.
 */
export const replyRemarkPlugins: Pluggable[] = [defaultRemarkPlugins.gfm, skipIdleAutolinkPass, () => keepCodeMeta];

// Each step is a plain function with its settings closed over: the pipeline caches its processor under a key
// made from the step list, and settings given beside a step are serialised into that key once per block.
/** The HTML steps of the reply view's Markdown pipeline: raw HTML, sanitising, images kept local, hardening. */
export const replyRehypePlugins: Pluggable[] = [
  // Listed but switched off: its presence tells the pipeline to keep raw HTML for the step below instead of
  // showing it as text.
  [rawPlugin, false],
  // Re-parsing a block through the HTML parser costs more than the rest of its steps together, and most
  // blocks of a long reply hold no HTML at all.
  function rawHtmlWhenPresent(): Transform {
    const raw = rawPlugin.call(this as never) as Transform;
    return (tree, file) => (holdsRawHtml(tree) ? raw(tree, file) : tree);
  },
  function sanitizeReply(): Transform {
    return sanitizePlugin.call(this as never, replySchema) as Transform;
  },
  // Kept by identity: the pipeline swaps it for a variant when the reply names its own anchors (footnotes).
  defaultRehypePlugins.undoubleClobberPrefix,
  function keepReplyImagesLocal(): Transform {
    return keepImagesLocal(OWN_PREFIX);
  },
  function hardenReply(): Transform {
    return hardenReplyLinks({ ownPrefix: OWN_PREFIX });
  },
];

function holdsRawHtml(tree: Root): boolean {
  const pending: { children?: unknown[] }[] = [tree];
  for (let node = pending.pop(); node; node = pending.pop()) {
    for (const child of (node.children ?? []) as { type: string; children?: unknown[] }[]) {
      if (child.type === "raw") return true;
      if (child.children) pending.push(child);
    }
  }
  return false;
}
