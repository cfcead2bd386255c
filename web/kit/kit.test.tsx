// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { toast } from "sonner";
import { ThemeProvider } from "@/kit/theme";
import { Alert, AlertDescription } from "./alert";
import { Button } from "./button";
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from "./card";
import { Checkbox } from "./checkbox";
import { Collapsible, CollapsibleContent, CollapsibleTrigger } from "./collapsible";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "./dialog";
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuLabel, DropdownMenuSub, DropdownMenuSubContent, DropdownMenuSubTrigger } from "./dropdown-menu";
import { Input } from "./input";
import { InputGroup, InputGroupAddon, InputGroupButton, InputGroupInput, InputGroupTextarea } from "./input-group";
import { Label } from "./label";
import { Plan, PlanContent, PlanHeader, PlanTitle, PlanTrigger } from "./plan";
import { Queue, QueueItem, QueueItemContent, QueueItemIndicator, QueueList, QueueSection, QueueSectionContent, QueueSectionLabel, QueueSectionTrigger } from "./queue";
import { RadioGroup, RadioGroupItem } from "./radio-group";
import { ScrollArea } from "./scroll-area";
import { ShinyText } from "./shiny-text";
import { Source, Sources, SourcesContent, SourcesTrigger } from "./sources";
import { Spinner } from "./spinner";
import { Switch } from "./switch";
import { Textarea } from "./textarea";
import { Toaster } from "./toaster";

afterEach(() => {
  cleanup();
  localStorage.clear();
});

const slots = (root: ParentNode) => [...root.querySelectorAll("[data-slot]")].map((node) => node.getAttribute("data-slot"));

describe("data-slot names", () => {
  // Screens and style rules select on these names, so each block must keep them on its root.
  it.each([
    ["button", <Button>Go</Button>, ["button"]],
    ["input", <Input />, ["input"]],
    ["textarea", <Textarea />, ["textarea"]],
    ["label", <Label>Name</Label>, ["label"]],
    ["checkbox", <Checkbox defaultChecked />, ["checkbox", "checkbox-indicator"]],
    ["switch", <Switch />, ["switch", "switch-thumb"]],
    [
      "card",
      <Card>
        <CardHeader>
          <CardTitle>T</CardTitle>
          <CardDescription>D</CardDescription>
        </CardHeader>
        <CardContent>C</CardContent>
      </Card>,
      ["card", "card-header", "card-title", "card-description", "card-content"],
    ],
    [
      "alert",
      <Alert>
        <AlertDescription>Careful</AlertDescription>
      </Alert>,
      ["alert", "alert-description"],
    ],
    [
      "input group",
      <InputGroup>
        <InputGroupInput />
        <InputGroupAddon align="inline-end">x</InputGroupAddon>
      </InputGroup>,
      ["input-group", "input-group-control", "input-group-addon"],
    ],
    [
      "collapsible",
      <Collapsible defaultOpen>
        <CollapsibleTrigger>t</CollapsibleTrigger>
        <CollapsibleContent>c</CollapsibleContent>
      </Collapsible>,
      ["collapsible", "collapsible-trigger", "collapsible-content"],
    ],
    ["scroll area", <ScrollArea>text</ScrollArea>, ["scroll-area", "scroll-area-viewport"]],
    [
      "radio group",
      <RadioGroup defaultValue="a">
        <RadioGroupItem value="a" />
      </RadioGroup>,
      ["radio-group", "radio-group-item", "radio-group-indicator"],
    ],
    [
      "plan",
      <Plan defaultOpen>
        <PlanHeader>
          <PlanTitle>Plan · 0 of 1 done</PlanTitle>
          <PlanTrigger />
        </PlanHeader>
        <PlanContent>items</PlanContent>
      </Plan>,
      ["plan", "plan-header", "plan-title", "plan-trigger", "plan-content"],
    ],
  ])("%s", (_name, element, expected) => {
    const { container } = render(element);
    expect(slots(container)).toEqual(expected);
  });

  it("dialog parts, rendered into the portal", () => {
    render(
      <Dialog open>
        <DialogContent>
          <DialogHeader>
            <DialogTitle>Title</DialogTitle>
            <DialogDescription>Text</DialogDescription>
          </DialogHeader>
          <DialogFooter>ok</DialogFooter>
        </DialogContent>
      </Dialog>,
    );
    expect(slots(document.body)).toEqual(
      expect.arrayContaining(["dialog-overlay", "dialog-content", "dialog-header", "dialog-title", "dialog-description", "dialog-footer", "dialog-close"]),
    );
  });
});

describe("Button", () => {
  it("marks its variant and size and lets the caller's classes win", () => {
    render(
      <Button variant="destructive" size="icon-sm" className="size-10 rounded-full">
        x
      </Button>,
    );
    const button = screen.getByRole("button");
    expect(button.dataset.variant).toBe("destructive");
    expect(button.dataset.size).toBe("icon-sm");
    expect(button.className).toContain("size-10");
    expect(button.className).not.toMatch(/\bsize-8\b/);
    expect(button.className).toContain("rounded-full");
    expect(button.className).not.toMatch(/\brounded-md\b/);
  });

  it("defaults to the default variant and size", () => {
    render(<Button>Go</Button>);
    const button = screen.getByRole("button");
    expect([button.dataset.variant, button.dataset.size]).toEqual(["default", "default"]);
    expect(button.className).toContain("h-9");
  });

  it("with asChild renders its child link styled as a button", () => {
    render(
      <Button asChild variant="outline">
        <a href="https://example.org/">Open</a>
      </Button>,
    );
    const link = screen.getByRole("link", { name: "Open" });
    expect(link.tagName).toBe("A");
    expect(link.getAttribute("href")).toBe("https://example.org/");
    expect(link.dataset.slot).toBe("button");
    expect(link.dataset.variant).toBe("outline");
    expect(link.className).toContain("inline-flex");
    expect(screen.queryByRole("button")).toBeNull();
  });
});

describe("Dialog", () => {
  it("has a close button named Close by default", async () => {
    const onOpenChange = vi.fn();
    render(
      <Dialog open onOpenChange={onOpenChange}>
        <DialogContent>
          <DialogTitle>Delete chat?</DialogTitle>
          <DialogDescription>It cannot be undone.</DialogDescription>
        </DialogContent>
      </Dialog>,
    );
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    expect(onOpenChange).toHaveBeenCalledWith(false);
  });

  it("without a close button still closes with Escape", async () => {
    const onOpenChange = vi.fn();
    render(
      <Dialog open onOpenChange={onOpenChange}>
        <DialogContent showCloseButton={false}>
          <DialogTitle>Sign in</DialogTitle>
          <DialogDescription>Continue</DialogDescription>
        </DialogContent>
      </Dialog>,
    );
    expect(screen.queryByRole("button", { name: "Close" })).toBeNull();
    fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" });
    expect(onOpenChange).toHaveBeenCalledWith(false);
  });

  it("a footer with showCloseButton adds an outline Close button", () => {
    render(
      <Dialog open>
        <DialogContent showCloseButton={false}>
          <DialogTitle>T</DialogTitle>
          <DialogDescription>D</DialogDescription>
          <DialogFooter showCloseButton />
        </DialogContent>
      </Dialog>,
    );
    expect(screen.getByRole("button", { name: "Close" }).dataset.variant).toBe("outline");
  });
});

describe("DropdownMenu", () => {
  it("indents only the items, labels and sub triggers asked to be inset", () => {
    render(
      <DropdownMenu open>
        <DropdownMenuContent>
          <DropdownMenuLabel inset={false}>Plain label</DropdownMenuLabel>
          <DropdownMenuLabel inset>Inset label</DropdownMenuLabel>
          <DropdownMenuItem inset={false}>Plain item</DropdownMenuItem>
          <DropdownMenuItem>Default item</DropdownMenuItem>
          <DropdownMenuItem inset>Inset item</DropdownMenuItem>
          <DropdownMenuSub>
            <DropdownMenuSubTrigger inset={false}>Plain sub</DropdownMenuSubTrigger>
            <DropdownMenuSubContent />
          </DropdownMenuSub>
        </DropdownMenuContent>
      </DropdownMenu>,
    );
    // The inset padding is selected by the attribute's presence, so a false inset must leave it off.
    const inset = (text: string) => screen.getByText(text).closest("[data-slot]")!.hasAttribute("data-inset");
    expect(["Plain label", "Inset label", "Plain item", "Default item", "Inset item", "Plain sub"].map(inset)).toEqual([
      false,
      true,
      false,
      false,
      true,
      false,
    ]);
  });
});

describe("InputGroup", () => {
  it("a click on an addon's free space focuses the field, a click on its button does not", () => {
    const pressed = vi.fn();
    render(
      <InputGroup>
        <InputGroupTextarea aria-label="Message" />
        <InputGroupAddon align="block-end">
          <span>hint</span>
          <InputGroupButton onClick={pressed}>Send</InputGroupButton>
        </InputGroupAddon>
      </InputGroup>,
    );
    const field = screen.getByLabelText("Message");
    fireEvent.click(screen.getByRole("button", { name: "Send" }));
    expect(pressed).toHaveBeenCalledOnce();
    expect(document.activeElement).not.toBe(field);
    fireEvent.click(screen.getByText("hint"));
    expect(document.activeElement).toBe(field);
  });

  it("group buttons are small ghost buttons", () => {
    render(<InputGroupButton>Add</InputGroupButton>);
    const button = screen.getByRole("button", { name: "Add" });
    expect([button.dataset.variant, button.dataset.size, button.getAttribute("type")]).toEqual(["ghost", "xs", "button"]);
  });
});

describe("Textarea height", () => {
  // happy-dom lays nothing out. Here a field's content is 20 px a line plus 16 px of padding; its box is its
  // style's height (an auto height fits the content) within its max height, with 1 px borders; its scroll
  // height is its content or, when the content is shorter, its client height, as in a browser.
  const measured: string[] = [];
  function fakeLayout(fieldSizing: boolean) {
    measured.length = 0;
    vi.stubGlobal("CSS", { supports: (property: string) => !(property === "field-sizing" && !fieldSizing) });
    const content = (field: HTMLTextAreaElement) => 16 + 20 * Math.max(1, field.value.split("\n").length);
    const box = (field: HTMLTextAreaElement) => {
      const set = parseFloat(field.style.height);
      const height = Number.isFinite(set) ? set : content(field) + 2;
      return Math.min(height, parseFloat(field.style.maxHeight) || Infinity);
    };
    vi.spyOn(HTMLTextAreaElement.prototype, "offsetHeight", "get").mockImplementation(function (this: HTMLTextAreaElement) {
      return box(this);
    });
    vi.spyOn(HTMLTextAreaElement.prototype, "clientHeight", "get").mockImplementation(function (this: HTMLTextAreaElement) {
      return box(this) - 2;
    });
    vi.spyOn(HTMLTextAreaElement.prototype, "scrollHeight", "get").mockImplementation(function (this: HTMLTextAreaElement) {
      // Each measure lays the field's whole text out in a web view.
      measured.push(this.style.height);
      return Math.max(content(this), box(this) - 2);
    });
  }
  afterEach(() => {
    vi.restoreAllMocks();
    vi.unstubAllGlobals();
  });

  function Controlled({ value, onRef, maxHeight }: { value: string; onRef?: (node: HTMLTextAreaElement | null) => void; maxHeight?: string }) {
    return <Textarea aria-label="Draft" value={value} onChange={() => {}} ref={onRef} style={{ borderWidth: "1px", maxHeight }} />;
  }

  it("follows its content where the engine cannot size fields to their content", () => {
    fakeLayout(false);
    const { rerender } = render(<Controlled value={"one\ntwo\nthree"} />);
    const field = screen.getByLabelText("Draft") as HTMLTextAreaElement;
    expect(field.style.height).toBe("78px");

    // Typed text
    field.value = "one\ntwo\nthree\nfour\nfive";
    fireEvent.input(field);
    expect(field.style.height).toBe("118px");

    // A value set from outside, such as a picked prompt or a cleared draft
    rerender(<Controlled value={"a\nb\nc\nd\ne\nf"} />);
    expect(field.style.height).toBe("138px");
    rerender(<Controlled value="" />);
    expect(field.style.height).toBe("38px");
  });

  it("stops measuring afresh once the content overflows its max height, and shrinks again when it fits", () => {
    fakeLayout(false);
    const lines = (count: number) => Array.from({ length: count }, (_, line) => `line ${line}`).join("\n");
    const { rerender } = render(<Controlled value={lines(3)} maxHeight="200px" />);
    const field = screen.getByLabelText("Draft") as HTMLTextAreaElement;
    expect(field.offsetHeight).toBe(78);

    // A paste of thousands of lines: the field grows to its max height without an auto height between.
    measured.length = 0;
    rerender(<Controlled value={lines(5_000)} maxHeight="200px" />);
    expect(field.offsetHeight).toBe(200);
    expect(measured).not.toContain("auto");

    // Typing and deleting while the text still overflows: one look at the overflow, the height left alone.
    const height = field.style.height;
    for (const count of [5_001, 5_002, 4_000, 11]) {
      measured.length = 0;
      field.value = lines(count);
      fireEvent.input(field);
      rerender(<Controlled value={lines(count)} maxHeight="200px" />);
      expect(measured.every((at) => at === height), `${count} lines`).toBe(true);
      expect(field.style.height).toBe(height);
    }

    // Text that fits again is measured from an auto height, and the field shrinks to it.
    rerender(<Controlled value={lines(2)} maxHeight="200px" />);
    expect(field.style.height).toBe("58px");
  });

  it("measures nothing when it renders again with nothing that shapes its height changed", () => {
    fakeLayout(false);
    const { rerender } = render(<Controlled value="one" />);
    const field = screen.getByLabelText("Draft") as HTMLTextAreaElement;
    // The composer renders with every piece of a streaming reply and every chat opened: each measure there
    // laid out the whole page.
    measured.length = 0;
    for (let render = 0; render < 5; render++) rerender(<Controlled value="one" />);
    expect(measured).toEqual([]);

    // A typed key is measured once, not again by the render that follows it.
    field.value = "one\ntwo";
    fireEvent.input(field);
    rerender(<Controlled value={"one\ntwo"} />);
    expect(measured).toHaveLength(1);
    expect(field.style.height).toBe("58px");
  });

  it("leaves the height to the style sheet where the engine sizes fields itself", () => {
    fakeLayout(true);
    render(<Controlled value={"one\ntwo\nthree"} />);
    expect((screen.getByLabelText("Draft") as HTMLTextAreaElement).style.height).toBe("");
  });

  it("still hands the field to the caller's ref", () => {
    fakeLayout(false);
    const onRef = vi.fn();
    render(<Controlled value="x" onRef={onRef} />);
    expect(onRef).toHaveBeenCalledWith(screen.getByLabelText("Draft"));
  });
});

describe("Spinner", () => {
  it("is a status named Loading", () => {
    render(<Spinner />);
    expect(screen.getByRole("status", { name: "Loading" })).toBeTruthy();
  });
});

describe("Switch", () => {
  it("carries its size and flips when clicked", () => {
    render(<Switch size="sm" aria-label="Memory" />);
    const control = screen.getByRole("switch", { name: "Memory" });
    expect(control.dataset.size).toBe("sm");
    fireEvent.click(control);
    expect(control.getAttribute("aria-checked")).toBe("true");
  });
});

describe("toast host", () => {
  it("sits at the bottom centre and follows the theme", async () => {
    document.documentElement.className = "";
    render(
      <ThemeProvider defaultTheme="dark">
        <Toaster position="bottom-center" />
      </ThemeProvider>,
    );
    act(() => {
      toast.success("Saved to artifacts");
    });
    const message = await screen.findByText("Saved to artifacts");
    const list = message.closest("ol")!;
    expect(list.dataset.yPosition).toBe("bottom");
    expect(list.dataset.xPosition).toBe("center");
    expect(list.dataset.sonnerTheme).toBe("dark");
    expect(message.closest("li")!.dataset.type).toBe("success");
  });
});

describe("chat pieces", () => {
  it("sources say how many were used and open without a referrer", () => {
    render(
      <Sources defaultOpen>
        <SourcesTrigger count={2} />
        <SourcesContent>
          <Source href="https://example.org/a" title="Example A" />
          <Source href="https://example.org/b" title="Example B" />
        </SourcesContent>
      </Sources>,
    );
    expect(screen.getByText("Used 2 sources")).toBeTruthy();
    const link = screen.getByRole("link", { name: "Example A" });
    expect(link.getAttribute("target")).toBe("_blank");
    expect(link.getAttribute("rel")).toContain("noreferrer");
  });

  it("the plan title shimmers only while streaming", () => {
    const plan = (streaming: boolean) => (
      <Plan isStreaming={streaming}>
        <PlanHeader>
          <PlanTitle>Plan · 1 of 3 done</PlanTitle>
        </PlanHeader>
      </Plan>
    );
    const { container, rerender } = render(plan(true));
    const band = container.querySelector<HTMLElement>(".text-shimmer");
    expect(band?.textContent).toBe("Plan · 1 of 3 done");
    expect(band?.style.getPropertyValue("--shimmer-spread")).toBe(`${"Plan · 1 of 3 done".length * 2}px`);
    rerender(plan(false));
    expect(container.querySelector(".text-shimmer")).toBeNull();
    expect(screen.getByText("Plan · 1 of 3 done")).toBeTruthy();
  });

  it("the plan toggle folds the content", async () => {
    render(
      <Plan defaultOpen>
        <PlanHeader>
          <PlanTitle>Plan</PlanTitle>
          <PlanTrigger />
        </PlanHeader>
        <PlanContent>Step one</PlanContent>
      </Plan>,
    );
    expect(screen.getByText("Step one")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Toggle plan" }));
    await waitFor(() => expect(screen.queryByText("Step one")).toBeNull());
  });

  it("the queue shows its count and strikes completed items", () => {
    render(
      <Queue>
        <QueueSection>
          <QueueSectionTrigger>
            <QueueSectionLabel count={2} label="queued messages" />
          </QueueSectionTrigger>
          <QueueSectionContent>
            <QueueList>
              <QueueItem>
                <QueueItemIndicator />
                <QueueItemContent>first</QueueItemContent>
              </QueueItem>
              <QueueItem>
                <QueueItemIndicator completed />
                <QueueItemContent completed>second</QueueItemContent>
              </QueueItem>
            </QueueList>
          </QueueSectionContent>
        </QueueSection>
      </Queue>,
    );
    expect(screen.getByText("2 queued messages")).toBeTruthy();
    expect(screen.getByText("second").className).toContain("line-through");
    expect(screen.getByText("first").className).not.toContain("line-through");
  });

  it("shiny text takes its band width from a CSS variable", () => {
    render(<ShinyText shimmerWidth={60}>Thinking…</ShinyText>);
    const line = screen.getByText("Thinking…");
    expect(line.classList.contains("shiny-text")).toBe(true);
    expect(line.style.getPropertyValue("--shiny-width")).toBe("60px");
  });
});
