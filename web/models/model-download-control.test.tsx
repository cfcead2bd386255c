// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import type { DownloadEntry } from "./download";
import { DAMAGED_MODEL_TEXT, type ServerState } from "./local-servers";
import { LocalServerBanner, type LocalServerController } from "./local-server-banner";
import { ModelDownloadControl, downloadPercent } from "./model-download-control";
import { useModelPresent } from "./use-model-present";
import { deviceWord } from "@/kit/platform-words";

const presence = vi.hoisted(() => ({ answer: vi.fn<(id: string) => Promise<boolean>>() }));
vi.mock("./model-files", () => ({ isModelPresent: (id: string) => presence.answer(id) }));

const MODEL = "lfm3-vl-2b"; // "LFM3-VL 2B", 1252647520 bytes in all

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((done) => (resolve = done));
  return { promise, resolve };
}

function controller(over: Partial<LocalServerController> = {}): LocalServerController {
  return {
    downloads: {},
    modelsVersion: 0,
    startModelDownload: vi.fn(async () => {}),
    cancelDownload: vi.fn(async () => {}),
    server: "missing",
    serverMsg: null,
    localChatModel: MODEL,
    checkServer: vi.fn(async () => {}),
    downloadModelAgain: vi.fn(async () => {}),
    ...over,
  };
}

beforeEach(() => {
  presence.answer.mockReset();
});
afterEach(cleanup);

async function settle() {
  await act(async () => {
    await Promise.resolve();
  });
}

describe("ModelDownloadControl", () => {
  const running: DownloadEntry = { received: 400_000_000, total: 1_252_647_520 };
  const atTotal: DownloadEntry = { received: 1_252_647_520, total: 1_252_647_520 };
  const failed: DownloadEntry = { received: 10, total: 1_252_647_520, error: "download failed: HTTP 404 Not Found" };
  type Shown = { text: string; percent?: number; disabled?: boolean };
  const cases: [string, boolean | null, DownloadEntry | undefined, Shown][] = [
    ["unknown presence, nothing running", null, undefined, { text: "Download · 1.3 GB", disabled: true }],
    ["missing, nothing running", false, undefined, { text: "Download · 1.3 GB", disabled: false }],
    ["present, nothing running", true, undefined, { text: " Downloaded · 1.3 GB" }],
    ["unknown presence, running", null, running, { text: "0.4 GB of 1.3 GB", percent: 31 }],
    ["missing, running", false, running, { text: "0.4 GB of 1.3 GB", percent: 31 }],
    ["present, running", true, running, { text: "0.4 GB of 1.3 GB", percent: 31 }],
    ["missing, at its total", false, atTotal, { text: " Checking", percent: 100 }],
    ["present, at its total", true, atTotal, { text: " Checking", percent: 100 }],
    ["unknown presence, failed", null, failed, { text: "Try again", disabled: true }],
    ["missing, failed", false, failed, { text: "Try again", disabled: false }],
    // The files may all be there while the last attempt still failed: the failure is what shows.
    ["present, failed", true, failed, { text: "Try again", disabled: false }],
    ["total unknown", false, { received: 0, total: 0 }, { text: " Checking", percent: 0 }],
  ];

  it.each(cases)("%s", async (_name, present, entry, shown) => {
    if (present === null) presence.answer.mockReturnValue(new Promise(() => {}));
    else presence.answer.mockResolvedValue(present);
    const vuri = controller({ downloads: entry ? { [MODEL]: entry } : {} });
    const { container } = render(<ModelDownloadControl vuri={vuri} modelId={MODEL} />);
    await settle();

    expect(container.textContent).toContain(shown.text);
    const bar = screen.queryByRole("progressbar");
    if (shown.percent === undefined) {
      expect(bar).toBeNull();
    } else {
      expect(bar?.getAttribute("aria-valuenow")).toBe(String(shown.percent));
      expect(bar?.getAttribute("aria-label")).toBe("Downloading LFM3-VL 2B");
      fireEvent.click(screen.getByRole("button", { name: "Cancel download" }));
      expect(vuri.cancelDownload).toHaveBeenCalledWith(MODEL);
    }
    if (shown.disabled !== undefined) {
      const button = screen.getByRole("button", { name: new RegExp(shown.text) });
      expect((button as HTMLButtonElement).disabled).toBe(shown.disabled);
      fireEvent.click(button);
      expect(vuri.startModelDownload).toHaveBeenCalledTimes(shown.disabled ? 0 : 1);
    }
    if (entry?.error) expect(container.textContent).toContain(entry.error);
  });

  it("computes whole percents, capped at 100 and 0 without a total", () => {
    expect([downloadPercent(1, 3), downloadPercent(2, 3), downloadPercent(5, 4), downloadPercent(7, 0)]).toEqual([33, 66, 100, 0]);
  });
});

describe("useModelPresent", () => {
  function Probe({ vuri, id }: { vuri: { modelsVersion: number }; id: string }) {
    const present = useModelPresent(vuri, id);
    return <span data-testid="present">{String(present)}</span>;
  }

  it("asks again when the models change and drops an answer that comes after the inputs changed", async () => {
    const first = deferred<boolean>();
    const second = deferred<boolean>();
    presence.answer.mockReturnValueOnce(first.promise).mockReturnValueOnce(second.promise);
    const { rerender } = render(<Probe vuri={{ modelsVersion: 0 }} id={MODEL} />);
    expect(screen.getByTestId("present").textContent).toBe("null");
    rerender(<Probe vuri={{ modelsVersion: 1 }} id={MODEL} />);
    await act(async () => second.resolve(true));
    await act(async () => first.resolve(false));
    expect(screen.getByTestId("present").textContent).toBe("true");
    expect(presence.answer).toHaveBeenCalledTimes(2);
  });

  it("counts a failed question as absent", async () => {
    presence.answer.mockRejectedValue(new Error("no host"));
    render(<Probe vuri={{ modelsVersion: 0 }} id={MODEL} />);
    await settle();
    expect(screen.getByTestId("present").textContent).toBe("false");
  });
});

describe("LocalServerBanner", () => {
  const cases: [ServerState, string | null, string | null][] = [
    ["up", null, null],
    ["unknown", null, null],
    ["missing", null, `Chat on this ${deviceWord()} needs LFM3-VL 2B, a one-time 1.3 GB download. After that it works without a connection.`],
    ["starting", null, "Loading the on-device model…"],
    ["error", "llama-server exited with code 1", "llama-server exited with code 1"],
    ["down", null, "The on-device model isn't running."],
    ["damaged", DAMAGED_MODEL_TEXT, DAMAGED_MODEL_TEXT],
  ];

  it.each(cases)("state %s", async (server, serverMsg, text) => {
    presence.answer.mockResolvedValue(false);
    const vuri = controller({ server, serverMsg });
    const { container } = render(<LocalServerBanner vuri={vuri} />);
    await settle();
    if (text === null) {
      expect(container.textContent).toBe("");
      return;
    }
    expect(container.textContent).toContain(text);
    const retry = screen.queryByRole("button", { name: "Try again" });
    if (server === "error" || server === "down") {
      fireEvent.click(retry!);
      expect(vuri.checkServer).toHaveBeenCalledWith(true);
    } else {
      expect(retry).toBeNull();
    }
    // The missing model's banner carries its download control; the damaged one's fetches the model anew,
    // for the model the banner is about.
    expect(screen.queryByRole("button", { name: "Download · 1.3 GB" }) !== null).toBe(server === "missing");
    const again = screen.queryByRole("button", { name: "Download again" });
    expect(again !== null).toBe(server === "damaged");
    if (again) {
      fireEvent.click(again);
      expect(vuri.downloadModelAgain).toHaveBeenCalledWith(MODEL);
    }
  });
});
