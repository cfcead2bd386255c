import { describe, expect, it } from "vitest";
import { decodeHtmlEntities, escapeHtml, htmlBlocks, htmlDocument, htmlText } from "./html";
import { parseMarkdownBlocks } from "./model";

describe("htmlBlocks", () => {
  it("finds the block elements in order and drops hidden content", () => {
    const html = `<!doctype html><HTML><Head><title>t</title><style>p{}</style></head><body>
      <!-- <p>comment</p> --><script>var p = "<p>no</p>";</script><svg><p>svg</p></svg>
      <H2 class="x">Heading <b>bold</b></H2><div>loose text</div>
      <p> one<br>two &amp; <em>three</em> </p><p>   </p>
      <ul><li>first <b>item</b></li><li>**marked**</li></ul>
      <blockquote><p>inner</p> said</blockquote>
      <pre>  &amp;lt;tag&gt;
  line</pre><noscript><p>ns</p></noscript><param><p>end`;
    expect(htmlBlocks(html)).toEqual([
      { type: "heading", level: 2, inlines: [{ text: "Heading bold" }] },
      { type: "paragraph", inlines: [{ text: "one\ntwo & three" }] },
      { type: "listItem", inlines: [{ text: "first item" }] },
      { type: "listItem", inlines: [{ text: "marked", bold: true }] },
      { type: "quote", inlines: [{ text: "inner\n said" }] },
      { type: "code", text: "&lt;tag>\n  line" },
      { type: "paragraph", inlines: [{ text: "end" }] },
    ]);
  });

  // Quadratic scanning would take minutes here and trip the test timeout.
  it("handles long runs of unclosed tags and comments", () => {
    expect(htmlBlocks("<".repeat(40_000) + "<p".repeat(20_000) + "<!--".repeat(20_000))).toEqual([]);
    expect(htmlBlocks("<p>a" + "<p".repeat(40_000) + ">b")).toHaveLength(1);
    expect(htmlText(" ".repeat(100_000) + "x\n")).toBe(" ".repeat(100_000) + "x\n");
    expect(htmlText("x" + " ".repeat(100_000) + "\ny")).toBe("x\ny");
  });
});

describe("htmlText and entities", () => {
  it("turns breaks and block ends into line breaks and strips tags", () => {
    expect(htmlText("a  <br/>b</p>c</TD>d</tr>e \t</h3>f < g")).toBe("a\nb\ncd\ne\nf < g");
  });
  it("decodes each reference once", () => {
    expect(decodeHtmlEntities("&amp;lt; &lt;&gt;&quot;&#39;&apos;&nbsp;&copy;&#40;")).toBe(`&lt; <>"'' &copy;&#40;`);
  });
  it("escapes the four characters, apostrophes stay", () => {
    expect(escapeHtml(`<a href="x">Tom & 'J'</a>`)).toBe("&lt;a href=&quot;x&quot;&gt;Tom &amp; 'J'&lt;/a&gt;");
  });
});

describe("htmlDocument", () => {
  it("writes the document shell and every block kind", () => {
    const md = "# T <1>\n\nA **b** *i* `c<d` [ok](https://e.test/?a=1&b=2) [no](ftp://f.test) [rel](/x)\n- li\n> q\n```\nx < y\n```\n| h1 | h2 |\n|--|--|\n| a&b | c |\n| d |";
    expect(htmlDocument(`A "quoted" <title>`, parseMarkdownBlocks(md).blocks)).toBe(
      [
        "<!doctype html>",
        "<html>",
        "<head>",
        '<meta charset="utf-8">',
        "<title>A &quot;quoted&quot; &lt;title&gt;</title>",
        "</head>",
        "<body>",
        "<h1>T &lt;1&gt;</h1>",
        '<p>A <strong>b</strong> <em>i</em> <code>c&lt;d</code> <a href="https://e.test/?a=1&amp;b=2">ok</a> no rel</p>',
        "<li>li</li>",
        "<blockquote>q</blockquote>",
        "<pre><code>x &lt; y</code></pre>",
        "<table><thead><tr><th>h1</th><th>h2</th></tr></thead><tbody><tr><td>a&amp;b</td><td>c</td></tr>",
        "<tr><td>d</td></tr></tbody></table>",
        "</body>",
        "</html>",
        "",
      ].join("\n"),
    );
  });
});
