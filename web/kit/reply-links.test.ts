import type { Element, ElementContent, Root } from "hast";
import { defaultRehypePlugins } from "streamdown";
import { describe, expect, it } from "vitest";
import { hardenReplyLinks } from "./reply-links";

// The reply view's hardening must decide every address exactly as the stock step did with the reply view's
// settings; the stock step is run beside it on copies of the same trees.
type Configured = [(options: Record<string, unknown>) => (tree: Root) => void, Record<string, unknown>];
const [stockHarden, stockSettings] = defaultRehypePlugins.harden as unknown as Configured;

function stock(ownPrefix: string) {
  return stockHarden({ ...stockSettings, defaultOrigin: ownPrefix, allowedImagePrefixes: [ownPrefix], allowDataImages: true });
}

const ADDRESSES = [
  "https://example.org/a?q=1#f",
  "HTTPS://EXAMPLE.ORG/A%20B",
  "http://x",
  "https://x.org/a b",
  "https://user:pass@host.org/",
  "https://例え.jp/パス",
  "https://x.org:99999/",
  "http://[::1]/",
  "http://a b",
  "//evil.com/x",
  "/relative/x?y=1#z",
  "/./x",
  "/%2e%2e//evil",
  "//",
  "./rel",
  "../up",
  "foo/bar",
  "#frag",
  "#",
  "#a b",
  "javascript:alert(1)",
  "JaVaScRiPt:alert(1)",
  "%6aavascript:alert(1)",
  "vbscript:x",
  "file:///etc/passwd",
  "data:text/html,<b>x</b>",
  "data:image/png;base64,AAAA",
  "data:image/svg+xml,<svg/>",
  "blob:https://x/1",
  "blob:invalid",
  "blob:",
  "mailto:a@b.org",
  "tel:+123",
  "ftp://x.org/f",
  "irc://x",
  "custom-app:thing",
  "morvo://localhost/images/a.png",
  "morvo://elsewhere/a.png",
  "http://127.0.0.1:1420/own.png",
  "http://127.0.0.1:1421/other.png",
  "streamdown:incomplete-link",
  "",
  "  https://padded.org/  ",
];

const text = (value: string): ElementContent => ({ type: "text", value });
const element = (tagName: string, properties: Element["properties"], children: ElementContent[] = []): Element => ({
  type: "element",
  tagName,
  properties,
  children,
});

/** One paragraph per address, holding it as a link, an image and an image inside a link. */
function treeOf(address: unknown): Root {
  return {
    type: "root",
    children: [
      element("p", {}, [
        element("a", { href: address as string, className: ["wrap-anywhere"] }, [text("link")]),
        text(" and "),
        element("img", { src: address as string, alt: "picture" }),
        element("img", { src: address as string }),
        element("a", { href: address as string }, [element("img", { src: address as string, alt: "inner" }), text("x")]),
      ]),
    ],
  };
}

/** Both steps' results, without the marks the stock step leaves on nodes it has seen. */
function bothOn(tree: Root, ownPrefix: string) {
  const ours = structuredClone(tree);
  const theirs = structuredClone(tree);
  hardenReplyLinks({ ownPrefix })(ours);
  stock(ownPrefix)(theirs);
  return { ours: JSON.parse(JSON.stringify(ours)), theirs: JSON.parse(JSON.stringify(theirs)) };
}

describe("reply link hardening", () => {
  const origins = ["morvo://localhost/", "http://127.0.0.1:1420/"];
  it.each(origins.flatMap((origin) => ADDRESSES.map((address) => [origin, address] as const)))(
    "on %s treats %j as the stock step does",
    (origin, address) => {
      const { ours, theirs } = bothOn(treeOf(address), origin);
      expect(ours).toEqual(theirs);
    },
  );

  it("treats links without an address or with one that is not text as the stock step does", () => {
    const tree: Root = {
      type: "root",
      children: [element("a", {}, [text("anchor")]), element("a", { href: ["a", "b"] as never }, [text("list")]), element("img", {})],
    };
    const { ours, theirs } = bothOn(tree, "morvo://localhost/");
    expect(ours).toEqual(theirs);
    expect(ours.children[0]).toMatchObject({ tagName: "span", properties: { title: "Blocked URL: undefined" } });
  });

  it("hardens inside a blocked link, deep nesting and missing children as the stock step does", () => {
    const deep = (depth: number): Element =>
      depth === 0
        ? element("a", { href: "https://x.org/deep" }, [text("deep")])
        : element("div", {}, [deep(depth - 1), element("img", { src: "https://x.org/i.png" })]);
    const tree: Root = {
      type: "root",
      children: [
        element("a", { href: "javascript:x()" }, [
          element("img", { src: "data:image/png;base64,AA", alt: "kept" }),
          element("a", { href: "vbscript:y" }, [text("inner")]),
          element("a", { href: "https://ok.org" }, [text("ok")]),
        ]),
        element("p", {}, [null as never, element("a", { href: "https://x.org" }, [text("after a hole")])]),
        deep(200),
      ],
    };
    const { ours, theirs } = bothOn(tree, "morvo://localhost/");
    expect(ours).toEqual(theirs);
    // The kept link inside the blocked one still opens outside without an opener.
    expect(JSON.stringify(ours)).toContain('"href":"https://ok.org/","target":"_blank","rel":"noopener noreferrer"');
  });

  it("does not exhaust the stack on a tree nested far deeper than a reply may be", () => {
    let node: Element = element("a", { href: "https://x.org" }, [text("x")]);
    for (let depth = 0; depth < 100_000; depth++) node = element("span", {}, [node]);
    const tree: Root = { type: "root", children: [node] };
    hardenReplyLinks({ ownPrefix: "morvo://localhost/" })(tree);
    let inner: ElementContent = tree.children[0] as Element;
    while (inner.type === "element" && inner.tagName === "span") inner = inner.children[0];
    expect(inner).toMatchObject({ tagName: "a", properties: { target: "_blank", rel: "noopener noreferrer" } });
  });
});
