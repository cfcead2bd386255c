// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { colourToRgb, readWidgetTokens, WidgetFrame } from "./widget-frame";

afterEach(cleanup);

const noCanvas = () => null;

describe("theme read-back", () => {
  it.each<[string, [number, number, number]]>([
    ["rgb(20, 30, 40)", [20, 30, 40]],
    ["rgba(250, 250, 249, 0.9)", [250, 250, 249]],
    ["oklch(95% 0.006 100)", [238, 238, 234]],
    ["oklch(0.2 0.01 100)", [23, 22, 17]],
    ["oklch(20% 0 0)", [22, 22, 22]],
    ["oklch(1 0 0)", [255, 255, 255]],
    ["oklab(0 0 0)", [0, 0, 0]],
  ])("reads %s as sRGB", (colour, rgb) => {
    const [r, g, b] = colourToRgb(colour, noCanvas);
    for (const [got, want] of [[r, rgb[0]], [g, rgb[1]], [b, rgb[2]]]) expect(Math.abs(got - want)).toBeLessThanOrEqual(2);
  });

  it.each<[string, string, string]>([
    ["light text in OKLCH", "oklch(95% 0.006 100)", "dark"],
    ["dark text in OKLCH", "oklch(20% 0.01 100)", "light"],
    ["light text in RGB", "rgb(240, 240, 240)", "dark"],
    ["dark text in RGB", "rgb(17, 17, 17)", "light"],
  ])("gives %s the %s scheme and its accent", (_name, colour, scheme) => {
    const element = document.createElement("div");
    element.style.color = colour;
    element.style.fontFamily = "Inter";
    document.body.append(element);
    const spy = vi.spyOn(window, "getComputedStyle").mockReturnValue({ color: colour, fontFamily: "Inter" } as CSSStyleDeclaration);
    const tokens = readWidgetTokens(element);
    spy.mockRestore();
    expect(tokens.scheme).toBe(scheme);
    expect(tokens.accent).toBe(scheme === "dark" ? "#8CC5A5" : "#2F5D46");
    expect(tokens.muted).toBe(`color-mix(in srgb, ${colour} 62%, transparent)`);
    expect(tokens.surface).toBe(`color-mix(in srgb, ${colour} 5%, transparent)`);
    expect(tokens.border).toBe(`color-mix(in srgb, ${colour} 16%, transparent)`);
    expect(tokens.font).toBe("Inter");
  });
});

describe("the frame's card", () => {
  it("is a sandboxed inline document at 120 px, with Save only when saving is offered", async () => {
    const onSave = vi.fn(() => true);
    render(<WidgetFrame title="Tip split" html="<b>x</b>" onSave={onSave} />);
    const frame = screen.getByTitle("Tip split") as HTMLIFrameElement;
    expect(frame.getAttribute("sandbox")).toBe("allow-scripts");
    expect(frame.getAttribute("srcdoc")).toContain("<body><b>x</b></body>");
    expect(frame.style.height).toBe("120px");
    expect(screen.getByRole("figure", { name: "Tip split" })).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Save to Artifacts" })));
    expect((screen.getByRole("button", { name: "Saved" }) as HTMLButtonElement).disabled).toBe(true);
    cleanup();
    render(<WidgetFrame title="Private" html="<b>x</b>" />);
    expect(screen.queryByRole("button", { name: "Save to Artifacts" })).toBeNull();
  });

  it("stays offered when saving answers false, and shows no caption when bare", async () => {
    render(<WidgetFrame title="W" html="x" onSave={() => false} />);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Save to Artifacts" })));
    expect(screen.getByRole("button", { name: "Save to Artifacts" })).toBeTruthy();
    cleanup();
    const { container } = render(<WidgetFrame title="W" html="x" bare onSave={() => true} />);
    expect(container.querySelector("figcaption")).toBeNull();
  });
});
