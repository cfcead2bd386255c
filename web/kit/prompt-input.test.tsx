// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { useState } from "react";
import {
  PromptInput,
  PromptInputFooter,
  PromptInputSubmit,
  PromptInputTextarea,
  matchesAccept,
  usePromptInputFiles,
  type PromptInputError,
  type PromptInputMessage,
  type PromptInputStatus,
} from "./prompt-input";

afterEach(cleanup);

function FileNames() {
  const { files } = usePromptInputFiles();
  return <output data-testid="files">{files.map((file) => file.filename).join(",")}</output>;
}

function Form({
  onSubmit = vi.fn(),
  onError,
  onStop,
  status = "ready",
  disabled = false,
  maxFiles,
  maxFileSize,
  accept,
}: {
  onSubmit?: (message: PromptInputMessage) => void | Promise<void>;
  onError?: (error: PromptInputError) => void;
  onStop?: () => void;
  status?: PromptInputStatus;
  disabled?: boolean;
  maxFiles?: number;
  maxFileSize?: number;
  accept?: string;
}) {
  const [text, setText] = useState("");
  return (
    <PromptInput onSubmit={onSubmit} onError={onError} maxFiles={maxFiles} maxFileSize={maxFileSize} accept={accept}>
      <PromptInputTextarea value={text} onChange={(event) => setText(event.currentTarget.value)} />
      <PromptInputFooter>
        <FileNames />
        <PromptInputSubmit status={status} disabled={disabled} onStop={onStop} />
      </PromptInputFooter>
    </PromptInput>
  );
}

const field = () => screen.getByPlaceholderText("What would you like to know?") as HTMLTextAreaElement;
const fileNames = () => screen.getByTestId("files").textContent;
const fileOf = (name: string, size = 4, type = "text/plain") => new File([new Uint8Array(size)], name, { type });

function pick(files: File[]) {
  const input = screen.getByLabelText("Upload files") as HTMLInputElement;
  Object.defineProperty(input, "files", { value: files, configurable: true });
  fireEvent.change(input);
}

describe("PromptInput keys", () => {
  it("Enter submits the typed text with the picked files and then clears the files", async () => {
    const onSubmit = vi.fn();
    render(<Form onSubmit={onSubmit} />);
    pick([fileOf("notes.txt")]);
    fireEvent.change(field(), { target: { value: "Summarise this" } });
    fireEvent.keyDown(field(), { key: "Enter" });
    await waitFor(() => expect(onSubmit).toHaveBeenCalledOnce());
    const message = onSubmit.mock.calls[0]![0] as PromptInputMessage;
    expect(message.text).toBe("Summarise this");
    expect(message.files.map((file) => [file.filename, file.mediaType, file.type])).toEqual([["notes.txt", "text/plain", "file"]]);
    await waitFor(() => expect(fileNames()).toBe(""));
  });

  it("reads picked files into data URLs at submit, keeping the object URL when reading fails", async () => {
    const onSubmit = vi.fn();
    render(<Form onSubmit={onSubmit} />);
    pick([fileOf("good.txt"), fileOf("gone.txt")]);
    // The first file reads, the second has gone away by the time the form is sent.
    let reads = 0;
    vi.stubGlobal("fetch", async (url: string) => {
      if (reads++ === 0) return new Response(new Blob(["hi"], { type: "text/plain" }));
      throw new TypeError(`cannot read ${url}`);
    });
    fireEvent.change(field(), { target: { value: "two files" } });
    fireEvent.keyDown(field(), { key: "Enter" });
    await waitFor(() => expect(onSubmit).toHaveBeenCalledOnce());
    vi.unstubAllGlobals();
    const [good, gone] = (onSubmit.mock.calls[0]![0] as PromptInputMessage).files;
    expect(good!.url).toBe("data:text/plain;base64,aGk=");
    expect(gone!.url).toMatch(/^blob:/);
    await waitFor(() => expect(fileNames()).toBe(""));
  });

  it.each([
    ["Shift+Enter", { key: "Enter", shiftKey: true }],
    ["Enter while composing text", { key: "Enter", isComposing: true }],
  ])("%s does not submit", async (_name, key) => {
    const onSubmit = vi.fn();
    render(<Form onSubmit={onSubmit} />);
    fireEvent.change(field(), { target: { value: "line" } });
    fireEvent.keyDown(field(), key);
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(onSubmit).not.toHaveBeenCalled();
  });

  it("Enter does nothing while the submit button is disabled", async () => {
    const onSubmit = vi.fn();
    render(<Form onSubmit={onSubmit} disabled />);
    fireEvent.change(field(), { target: { value: "text" } });
    const enter = fireEvent.keyDown(field(), { key: "Enter" });
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(onSubmit).not.toHaveBeenCalled();
    expect(enter).toBe(false);
  });

  it("Backspace in an empty field removes the last picked file, not otherwise", () => {
    render(<Form />);
    pick([fileOf("a.txt"), fileOf("b.txt")]);
    fireEvent.change(field(), { target: { value: "x" } });
    fireEvent.keyDown(field(), { key: "Backspace" });
    expect(fileNames()).toBe("a.txt,b.txt");
    fireEvent.change(field(), { target: { value: "" } });
    fireEvent.keyDown(field(), { key: "Backspace" });
    expect(fileNames()).toBe("a.txt");
  });

  it("pasted files are picked and the paste is cancelled; pasted text is left alone", () => {
    render(<Form />);
    const image = fileOf("shot.png", 10, "image/png");
    const filePaste = fireEvent.paste(field(), {
      clipboardData: { items: [{ kind: "file", getAsFile: () => image }], types: ["Files"] },
    });
    expect(filePaste).toBe(false);
    expect(fileNames()).toBe("shot.png");
    const textPaste = fireEvent.paste(field(), {
      clipboardData: { items: [{ kind: "string", getAsFile: () => null }], types: ["text/plain"] },
    });
    expect(textPaste).toBe(true);
    expect(fileNames()).toBe("shot.png");
  });
});

describe("PromptInput keeps the files a submit did not use", () => {
  const submitWith = async (text: string) => {
    fireEvent.change(field(), { target: { value: text } });
    fireEvent.keyDown(field(), { key: "Enter" });
  };

  it.each<[string, (message: PromptInputMessage) => unknown, string]>([
    ["a submit that sends nothing", () => ({ used: [] }), "a.txt,b.txt"],
    ["a submit that used one file", (message) => ({ used: [message.files[1]!.id] }), "a.txt"],
  ])("%s", async (_name, handler, kept) => {
    const onSubmit = vi.fn(async (message: PromptInputMessage) => handler(message)) as never;
    render(<Form onSubmit={onSubmit} />);
    pick([fileOf("a.txt"), fileOf("b.txt")]);
    await submitWith("go");
    await waitFor(() => expect(onSubmit).toHaveBeenCalledOnce());
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(fileNames()).toBe(kept);
  });

  it("files picked while a slow submit reads stay, and a second submit meanwhile is ignored", async () => {
    let finish: () => void = () => {};
    const onSubmit = vi.fn(() => new Promise<void>((resolve) => (finish = resolve)));
    render(<Form onSubmit={onSubmit} />);
    pick([fileOf("slow.pdf")]);
    await submitWith("first");
    await waitFor(() => expect(onSubmit).toHaveBeenCalledOnce());
    pick([fileOf("later.txt")]);
    await submitWith("second");
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(onSubmit).toHaveBeenCalledOnce();
    finish();
    await waitFor(() => expect(fileNames()).toBe("later.txt"));
  });
});

describe("PromptInput refused files", () => {
  it.each([
    ["none of the accepted types", { accept: "image/*" }, [fileOf("a.txt")], "accept", "No files match the accepted types.", ""],
    ["all too large", { maxFileSize: 10 }, [fileOf("big.txt", 11)], "max_file_size", "All files exceed the maximum size.", ""],
    ["too many", { maxFiles: 2 }, [fileOf("1.txt"), fileOf("2.txt"), fileOf("3.txt")], "max_files", "Too many files. Some were not added.", "1.txt,2.txt"],
  ] as const)("%s", (_name, limits, files, code, message, kept) => {
    const onError = vi.fn();
    render(<Form onError={onError} {...limits} />);
    pick([...files]);
    expect(onError).toHaveBeenCalledWith({ code, message });
    expect(fileNames()).toBe(kept);
  });

  it("keeps a file of exactly the maximum size and drops only the larger ones silently", () => {
    const onError = vi.fn();
    render(<Form onError={onError} maxFileSize={10} />);
    pick([fileOf("exact.txt", 10), fileOf("over.txt", 11)]);
    expect(fileNames()).toBe("exact.txt");
    expect(onError).not.toHaveBeenCalled();
  });

  it.each([
    [{ name: "photo.JPG", type: "image/jpeg" }, "image/*", true],
    [{ name: "doc.pdf", type: "application/pdf" }, ".pdf, text/plain", true],
    [{ name: "doc.txt", type: "text/plain" }, ".pdf, text/plain", true],
    [{ name: "song.mp3", type: "audio/mpeg" }, "image/*,.pdf", false],
    [{ name: "any.bin", type: "" }, "", true],
  ])("matchesAccept(%j, %j) is %s", (file, accept, expected) => {
    expect(matchesAccept(file, accept)).toBe(expected);
  });
});

describe("PromptInputSubmit", () => {
  it.each([
    ["ready", "Submit"],
    ["error", "Submit"],
    ["submitted", "Stop"],
    ["streaming", "Stop"],
  ] as const)("is named by its status: %s", (status, name) => {
    render(<Form status={status} onStop={vi.fn()} />);
    expect(screen.getByRole("button", { name })).toBeTruthy();
  });

  it("while streaming a click stops the reply instead of submitting", async () => {
    const onSubmit = vi.fn();
    const onStop = vi.fn();
    render(<Form status="streaming" onSubmit={onSubmit} onStop={onStop} />);
    fireEvent.change(field(), { target: { value: "next question" } });
    fireEvent.click(screen.getByRole("button", { name: "Stop" }));
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(onStop).toHaveBeenCalledOnce();
    expect(onSubmit).not.toHaveBeenCalled();
  });
});
