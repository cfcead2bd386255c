// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { STORAGE_PREFIX } from "@/records/storage";
import {
  answerRetryEngine,
  askRetryEngine,
  getRetryEngineChoice,
  RETRY_ENGINE_KEY,
  setRetryEngineChoice,
  useRetryEngineChoice,
} from "./retry-engine";
import { RetryEngineDialog } from "./retry-engine-dialog";

const stored = () => localStorage.getItem(STORAGE_PREFIX + RETRY_ENGINE_KEY);

beforeEach(() => {
  answerRetryEngine(null, false);
  setRetryEngineChoice(null);
});
afterEach(cleanup);

describe("retry engine store", () => {
  it("stores the choice under its key and tells every subscriber at once", () => {
    function Shown() {
      return <span data-testid="choice">{String(useRetryEngineChoice())}</span>;
    }
    render(
      <>
        <Shown />
        <Shown />
      </>,
    );
    act(() => setRetryEngineChoice("local"));
    expect(screen.getAllByTestId("choice").map((n) => n.textContent)).toEqual(["local", "local"]);
    expect(stored()).toBe('"local"');
    expect(getRetryEngineChoice()).toBe("local");
  });

  it("answers nothing without a pending question", () => {
    answerRetryEngine("cloud", true);
    expect(getRetryEngineChoice()).toBeNull();
  });

  it("settles two asks with the one answer", async () => {
    const first = askRetryEngine("chat");
    const second = askRetryEngine("image");
    answerRetryEngine("local", false);
    expect(await Promise.all([first, second])).toEqual(["local", "local"]);
    expect(getRetryEngineChoice()).toBeNull();
  });
});

describe("RetryEngineDialog", () => {
  // The answer comes wrapped: awaiting a bare promise here would wait for the dialog to be answered.
  async function ask(kind: "chat" | "image") {
    let answer!: Promise<"cloud" | "local" | null>;
    await act(async () => {
      answer = askRetryEngine(kind);
    });
    return { answer };
  }
  const remember = () => screen.getByRole("checkbox", { name: "Remember my choice" });

  it.each([
    ["chat", "Use smarter cloud model?", "Yes re-runs this reply on a cloud model. No re-runs it on this Mac."],
    ["image", "Make it with a cloud image model?", "Yes re-makes the image in the cloud. No re-makes it on this Mac."],
  ] as const)("words a %s question", async (kind, title, description) => {
    render(<RetryEngineDialog />);
    const { answer } = await ask(kind);
    expect(screen.getByRole("dialog").textContent).toContain(title);
    expect(screen.getByRole("dialog").textContent).toContain(description);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "No" })));
    expect(await answer).toBe("local");
    expect(getRetryEngineChoice()).toBe("local");
  });

  it("keeps the first ask's wording and settles both asks with one answer", async () => {
    render(<RetryEngineDialog />);
    const { answer: chat } = await ask("chat");
    const { answer: image } = await ask("image");
    expect(screen.getByRole("dialog").textContent).toContain("Use smarter cloud model?");
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Yes" })));
    expect(await Promise.all([chat, image])).toEqual(["cloud", "cloud"]);
  });

  it("stores nothing for Yes with Remember unticked, and ticks Remember again at the next opening", async () => {
    render(<RetryEngineDialog />);
    const { answer: once } = await ask("chat");
    expect(remember().getAttribute("aria-checked")).toBe("true");
    fireEvent.click(remember());
    expect(remember().getAttribute("aria-checked")).toBe("false");
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Yes" })));
    expect(await once).toBe("cloud");
    expect(getRetryEngineChoice()).toBeNull();
    expect(stored()).toBe("null");

    await ask("chat");
    expect(remember().getAttribute("aria-checked")).toBe("true");
  });

  it("answers null when dismissed and leaves the remembered choice as it was", async () => {
    setRetryEngineChoice("local");
    render(<RetryEngineDialog />);
    const { answer } = await ask("chat");
    await act(async () => fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" }));
    expect(await answer).toBeNull();
    expect(getRetryEngineChoice()).toBe("local");
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
