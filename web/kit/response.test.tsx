// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import type { Components } from "streamdown";
import { Response } from "./response";
import { Toaster } from "./toaster";
import { ThemeProvider } from "@/kit/theme";

afterEach(() => {
  cleanup();
  delete (window as { __MORVO_INTERNALS__?: unknown }).__MORVO_INTERNALS__;
  vi.restoreAllMocks();
});

function renderReply(text: string) {
  return render(<Response>{text}</Response>).container;
}

describe("Response with hostile Markdown", () => {
  it.each([
    ["a javascript: link", "[click](javascript:alert(1))", "click"],
    ["a javascript: link in capitals and with entities", "[click](JAVASCRIPT&#58;alert(1))", "click"],
    ["a vbscript: link", "[click](vbscript:msgbox(1))", "click"],
    ["a data: page link", "[click](data:text/html;base64,PHNjcmlwdD5hbGVydCgxKTwvc2NyaXB0Pg==)", "click"],
    ["a raw anchor with a script address", '<a href="javascript:alert(1)">click</a>', "click"],
    ["an autolink with a script address", "<javascript:alert(1)>", "javascript:alert(1)"],
  ])("%s leaves no script address behind", (_name, markdown, visible) => {
    const container = renderReply(markdown);
    for (const element of container.querySelectorAll("[href], [src], [action], [formaction]")) {
      for (const name of ["href", "src", "action", "formaction"]) {
        const address = (element.getAttribute(name) ?? "").toLowerCase();
        expect(address).not.toMatch(/^\s*(javascript|vbscript|data:text\/html)/);
      }
    }
    expect(container.textContent).toContain(visible);
  });

  it("drops raw scripts, frames and event handlers while keeping the surrounding text", () => {
    const ran = vi.fn();
    (window as unknown as { pwned: () => void }).pwned = ran;
    const container = renderReply(
      [
        "Before the trap.",
        "",
        '<img src="https://example.org/x.png" onerror="pwned()">',
        "",
        "<script>pwned()</script>",
        "",
        '<iframe src="https://example.org/" onload="pwned()"></iframe>',
        "",
        '<div onclick="pwned()" style="position:fixed;inset:0">cover</div>',
        "",
        "<svg><script>pwned()</script></svg>",
        "",
        "After the trap.",
      ].join("\n"),
    );
    expect(container.querySelector("script, iframe, object, embed, svg script")).toBeNull();
    const handlers = [...container.querySelectorAll("*")].flatMap((element) =>
      [...element.attributes].filter((attribute) => attribute.name.toLowerCase().startsWith("on")),
    );
    expect(handlers).toEqual([]);
    expect(container.querySelector("[style*='fixed']")).toBeNull();
    expect(container.textContent).toContain("Before the trap.");
    expect(container.textContent).toContain("After the trap.");
    expect(ran).not.toHaveBeenCalled();
  });

  it("keeps safe links and opens them in a new context without a reference back", () => {
    const container = renderReply("See [the docs](https://example.org/docs) or https://example.com/page.");
    const links = [...container.querySelectorAll("a")];
    expect(links.map((link) => link.getAttribute("href"))).toEqual([
      "https://example.org/docs",
      "https://example.com/page",
    ]);
    for (const link of links) {
      expect(link.getAttribute("target")).toBe("_blank");
      expect(link.getAttribute("rel")).toContain("noopener");
    }
  });
});

describe("Response with images", () => {
  it.each([
    ["a Markdown image", "![the chart](https://example.org/c.png?d=secret)", "the chart"],
    ["a raw image", '<img src="https://example.org/c.png?d=secret" alt="the chart">', "the chart"],
    ["an image without a description", "![](https://example.org/c.png?d=secret)", "https://example.org/c.png?d=secret"],
  ])("shows %s from outside as a link that goes through the opener", async (_name, markdown, label) => {
    const container = renderReply(markdown);
    expect(container.querySelector("img")).toBeNull();
    const link = container.querySelector("a")!;
    expect(link.getAttribute("href")).toBe("https://example.org/c.png?d=secret");
    expect(link.textContent).toBe(label);
    const open = vi.spyOn(window, "open").mockImplementation(() => null);
    fireEvent.click(link);
    expect(open).toHaveBeenCalledWith("https://example.org/c.png?d=secret", "_blank", "noopener");
  });

  it("keeps an outside image inside a link as its description, without a link in a link", () => {
    const container = renderReply("[![build passing](https://example.org/badge.svg)](https://example.org/ci)");
    expect(container.querySelector("img")).toBeNull();
    expect(container.querySelectorAll("a")).toHaveLength(1);
    expect(container.querySelector("a")?.textContent).toBe("build passing");
  });

  it("drops picture sources from outside and keeps local ones", () => {
    const container = renderReply(
      '<picture><source srcset="https://example.org/a.png 1x"><source srcset="/local.png 1x, data:image/png;base64,AA== 2x"><img src="/fallback.png" alt="p"></picture>',
    );
    expect([...container.querySelectorAll("source")].map((source) => source.getAttribute("srcset"))).toEqual([
      "/local.png 1x, data:image/png;base64,AA== 2x",
    ]);
  });

  it.each([
    ["a path on our page", "![own](/own.png)", `${location.origin}/own.png`],
    ["a data image", "![inline](data:image/png;base64,iVBORw0KGgo=)", "data:image/png;base64,iVBORw0KGgo="],
  ])("loads %s", (_name, markdown, src) => {
    expect(renderReply(markdown).querySelector("img")?.getAttribute("src")).toBe(src);
  });

  it("still renders allowed raw HTML as elements", () => {
    const container = renderReply("Press <kbd>Ctrl</kbd> and <sub>2</sub>.\n\n<details><summary>More</summary>Inside</details>");
    expect(container.querySelector("kbd")?.textContent).toBe("Ctrl");
    expect(container.querySelector("details summary")?.textContent).toBe("More");
    expect(container.textContent).not.toContain("<kbd>");
  });
});

describe("Response with text shaped to exhaust the renderer", () => {
  const nestedLists = (depth: number) =>
    Array.from({ length: depth }, (_, level) => `${"  ".repeat(level)}- level ${level}`).join("\n");

  it("renders lists nested as deep as the bound as lists", () => {
    const container = renderReply(nestedLists(32));
    expect(container.querySelectorAll("li")).toHaveLength(32);
  });

  it.each([
    ["lists nested past the bound", nestedLists(800), "level 799"],
    ["unclosed link brackets", "[*".repeat(100_000), "[*[*[*"],
  ])("shows %s as plain text at once", (_name, text, visible) => {
    const container = renderReply(text);
    expect(container.querySelector("li, a, em, strong")).toBeNull();
    expect(container.textContent).toContain(visible);
  });

  it("shows thousands of nested quotes as plain text instead of failing", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const deep = `${"> ".repeat(3000)}still here`;
    const { container, rerender } = render(<Response>{deep}</Response>);
    expect(container.textContent).toContain("still here");
    rerender(<Response>{"Back to **normal**."}</Response>);
    expect(container.querySelector('[data-streamdown="strong"], strong')?.textContent).toBe("normal");
  });
});

describe("Response while a reply streams", () => {
  it("closes an open emphasis instead of showing the markers", () => {
    const container = renderReply("This is **very importa");
    expect(container.textContent).not.toContain("**");
    expect(container.textContent).toContain("very importa");
    const strong = container.querySelector('strong, [data-streamdown="strong"]');
    expect(strong?.textContent).toBe("very importa");
  });

  it("shows an unfinished table as a table", () => {
    const container = renderReply("| Model | Size |\n| --- | --- |\n| small | 2 GB |\n| lar");
    const table = container.querySelector("table");
    expect(table).not.toBeNull();
    expect([...table!.querySelectorAll("th")].map((cell) => cell.textContent)).toEqual(["Model", "Size"]);
    expect(table!.textContent).toContain("2 GB");
    expect(container.textContent).not.toContain("| ---");
  });

  it("shows an open code fence as code, without the fence", () => {
    const container = renderReply("Run this:\n\n```python\nprint('hi')\nfor i in range(3");
    const code = container.querySelector("pre code");
    expect(code?.textContent).toBe("print('hi')\nfor i in range(3");
    expect(code?.className).toBe("language-python");
    expect(container.textContent).not.toContain("```");
  });

  it("shows diagram sources as plain code, not as a drawing", () => {
    const container = renderReply("```mermaid\ngraph TD\n  A --> B\n```");
    expect(container.querySelector("svg")).toBeNull();
    expect(container.querySelector("pre code")?.textContent).toBe("graph TD\n  A --> B");
  });

  it("renders GitHub extensions", () => {
    const container = renderReply("- [x] done\n- [ ] open\n\n~~gone~~ and www.example.org");
    expect(container.querySelectorAll('input[type="checkbox"]')).toHaveLength(2);
    expect(container.querySelector("del")?.textContent).toBe("gone");
    expect(container.querySelector('a[href^="http://www.example.org"]')).not.toBeNull();
  });

  it("does not render finished blocks again while the reply grows", () => {
    const renders = new Map<string, number>();
    function CountingParagraph({ children }: { children?: React.ReactNode }) {
      const key = String(Array.isArray(children) ? children[0] : children).slice(0, 12);
      renders.set(key, (renders.get(key) ?? 0) + 1);
      return <p>{children}</p>;
    }
    const finished = Array.from({ length: 20 }, (_, index) => `Finished ${String(index).padStart(2, "0")} paragraph.`).join("\n\n");
    let text = `${finished}\n\nGrowing`;
    const counting = { p: CountingParagraph } as Components;
    const { rerender } = render(<Response components={counting}>{text}</Response>);
    for (const word of " one word at a time".split(/(?= )/)) {
      text += word;
      rerender(<Response components={counting}>{text}</Response>);
    }
    const finishedCounts = [...renders].filter(([key]) => key.startsWith("Finished"));
    expect(finishedCounts).toHaveLength(20);
    for (const [, count] of finishedCounts) expect(count).toBe(1);
    expect(renders.get("Growing one ")).toBeGreaterThanOrEqual(1);
  });

  it("leaves finished blocks untouched while the last one grows token by token", async () => {
    const paragraphs = Array.from({ length: 40 }, (_, index) => `Paragraph ${index} with **bold** text and a [link](https://example.org/${index}).`);
    const finished = paragraphs.join("\n\n") + "\n\n";
    const tail = "The last paragraph keeps growing one word at a time until the reply ends with a list:\n\n- one\n- two";
    const { container, rerender } = render(<Response>{finished}</Response>);
    // A reply this long is drawn piece by piece: wait for the last of them.
    await waitFor(() => expect(container.querySelectorAll("p")).toHaveLength(40));
    const finishedNodes = [...container.querySelectorAll("p")].slice(0, 40);

    const touched = new Set<Node>();
    const observer = new MutationObserver((records) => records.forEach((record) => touched.add(record.target)));
    observer.observe(container, { subtree: true, childList: true, characterData: true, attributes: true });
    const tokens = tail.split(/(?<= )/);
    let text = finished;
    for (const token of tokens) {
      text += token;
      rerender(<Response>{text}</Response>);
    }
    await act(async () => {});
    observer.disconnect();

    const current = [...container.querySelectorAll("p")];
    finishedNodes.forEach((node, index) => expect(current[index]).toBe(node));
    const mutatedFinished = [...touched].filter((node) => finishedNodes.some((finishedNode) => finishedNode.contains(node)));
    expect(mutatedFinished).toEqual([]);
    expect(container.querySelectorAll("li")).toHaveLength(2);
  });
});

describe("Response of many pieces", () => {
  // Seventy parts of a piece each: three groups of pieces.
  it("draws a reply of seventy pieces whole and in order, and its growth touches only the end", async () => {
    const part = (index: number) => `## Part ${index}\n\n${`Words of part ${index} with *emphasis* and \`code\`. `.repeat(50)}\n\n`;
    const finished = Array.from({ length: 70 }, (_, index) => part(index)).join("");
    const { container, rerender } = render(<Response>{finished}</Response>);
    // Drawn piece by piece, as fast as the machine allows: on a loaded one that can take a long while.
    await waitFor(() => expect(container.querySelectorAll("h2")).toHaveLength(70), { timeout: 240_000 });
    const headings = [...container.querySelectorAll("h2")];
    expect(headings.map((heading) => heading.textContent)).toEqual(Array.from({ length: 70 }, (_, index) => `Part ${index}`));

    const touched = new Set<Node>();
    const observer = new MutationObserver((records) => records.forEach((record) => touched.add(record.target)));
    observer.observe(container, { subtree: true, childList: true, characterData: true, attributes: true });
    let text = finished;
    for (const word of ["The", "reply", "goes", "on."]) {
      text += `${word} `;
      rerender(<Response>{text}</Response>);
    }
    await act(async () => {});
    observer.disconnect();

    const current = [...container.querySelectorAll("h2")];
    headings.forEach((heading, index) => expect(current[index], `part ${index}`).toBe(heading));
    const early = headings.slice(0, 65).map((heading) => heading.parentElement!.closest(".reply-piece")!);
    expect([...touched].filter((node) => early.some((piece) => piece.contains(node)))).toEqual([]);
    expect(container.textContent).toContain("The reply goes on.");
  }, 300_000);
});

describe("Response link clicks", () => {
  function fakeShell(invoke: (cmd: string, args: unknown) => Promise<unknown>) {
    (window as unknown as { __MORVO_INTERNALS__: unknown }).__MORVO_INTERNALS__ = {
      invoke,
      listen: async () => 1,
      unlisten: async () => {},
      Channel: class {},
    };
  }

  it("hands the address to the host instead of navigating the page", async () => {
    const invoke = vi.fn(async () => null);
    fakeShell(invoke);
    renderReply("Read [the guide](https://example.org/guide).");
    const link = screen.getByText("the guide");
    const click = new MouseEvent("click", { bubbles: true, cancelable: true });
    link.dispatchEvent(click);
    expect(click.defaultPrevented).toBe(true);
    await waitFor(() => expect(invoke).toHaveBeenCalledWith("open_url", { url: "https://example.org/guide" }));
  });

  it("shows the host's refusal as a toast", async () => {
    fakeShell(() => Promise.reject("only https links can be opened"));
    render(
      <ThemeProvider>
        <Response>{"An [old page](http://example.org/)."}</Response>
        <Toaster />
      </ThemeProvider>,
    );
    fireEvent.click(screen.getByText("old page"));
    expect(await screen.findByText("only https links can be opened")).toBeTruthy();
  });

  it("leaves a footnote marker in the reply instead of opening it elsewhere", () => {
    const invoke = vi.fn(async () => null);
    fakeShell(invoke);
    const open = vi.spyOn(window, "open").mockImplementation(() => null);
    renderReply("A claim.[^1]\n\n[^1]: The source.");
    const marker = screen.getByText("1");
    expect(marker.closest("a")).toBeNull();
    fireEvent.click(marker);
    expect(invoke).not.toHaveBeenCalled();
    expect(open).not.toHaveBeenCalled();
  });

  it("opens a new tab outside the desktop shell", () => {
    const open = vi.spyOn(window, "open").mockImplementation(() => null);
    renderReply("Read [the guide](https://example.org/guide).");
    fireEvent.click(screen.getByText("the guide"));
    expect(open).toHaveBeenCalledWith("https://example.org/guide", "_blank", "noopener");
  });
});
