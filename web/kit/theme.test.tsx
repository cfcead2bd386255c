// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, render, screen } from "@testing-library/react";
import { ThemeProvider, useTheme, type ThemeState } from "./theme";
import { Toaster } from "./toaster";

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  localStorage.clear();
  document.documentElement.className = "";
});

function mount() {
  let state!: ThemeState;
  function Probe() {
    state = useTheme();
    return null;
  }
  render(
    <ThemeProvider>
      <Probe />
      <Toaster />
    </ThemeProvider>,
  );
  return () => state;
}

describe("ThemeProvider", () => {
  it("writes the chosen theme as the root's class and colour scheme and remembers it", () => {
    const theme = mount();
    act(() => theme().setTheme("dark"));
    expect(document.documentElement.classList.contains("dark")).toBe(true);
    expect(document.documentElement.style.colorScheme).toBe("dark");
    expect(localStorage.getItem("theme")).toBe("dark");
    act(() => theme().setTheme("light"));
    expect([...document.documentElement.classList]).toEqual(["light"]);
    expect(localStorage.getItem("theme")).toBe("light");
    act(() => theme().setTheme("system"));
    expect(localStorage.getItem("theme")).toBe("system");
    expect(theme().theme).toBe("system");
  });

  it("still switches when the choice cannot be stored, and says it was not saved", async () => {
    vi.spyOn(window.localStorage, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    const theme = mount();
    act(() => theme().setTheme("dark"));
    expect(document.documentElement.classList.contains("dark")).toBe(true);
    expect(await screen.findByText(/could not be saved/)).toBeTruthy();
  });

  it("fails clearly when used outside the provider", () => {
    function Orphan() {
      useTheme();
      return null;
    }
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() => render(<Orphan />)).toThrow("useTheme must be used within a ThemeProvider.");
  });
});
