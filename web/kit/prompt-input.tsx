import {
  createContext,
  useCallback,
  useContext,
  useEffect,
  useMemo,
  useRef,
  useState,
  type ChangeEvent,
  type ClipboardEvent,
  type ComponentProps,
  type DragEvent,
  type FormEvent,
  type KeyboardEvent,
  type ReactNode,
  type RefObject,
} from "react";
import { CornerDownLeftIcon, PlusIcon, SquareIcon, XIcon } from "lucide-react";
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger } from "./dropdown-menu";
import { InputGroup, InputGroupAddon, InputGroupButton, InputGroupTextarea } from "./input-group";
import { Spinner } from "./spinner";
import { Tooltip, TooltipContent, TooltipTrigger } from "./tooltip";
import { mergeClassNames } from "./utils";

/** One file picked into the form; `url` is an object URL until the form is submitted. */
export interface PromptInputFile {
  type: "file";
  id: string;
  filename: string;
  mediaType: string;
  url: string;
}

export interface PromptInputMessage {
  text: string;
  /** The picked files, their addresses read into data URLs where that succeeded. */
  files: PromptInputFile[];
}

/**
 * What a submit did with the picked files: the ids it used (sent, or reported as unreadable). Those leave
 * the form; every other file stays for the next message. A handler that answers nothing used them all.
 */
export interface PromptInputSubmitOutcome {
  used: readonly string[];
}

export type PromptInputErrorCode = "accept" | "max_file_size" | "max_files";

export interface PromptInputError {
  code: PromptInputErrorCode;
  message: string;
}

const ERROR_MESSAGES: Record<PromptInputErrorCode, string> = {
  accept: "No files match the accepted types.",
  max_file_size: "All files exceed the maximum size.",
  max_files: "Too many files. Some were not added.",
};

export interface PromptInputFiles {
  files: PromptInputFile[];
  add(files: File[] | FileList): void;
  remove(id: string): void;
  clear(): void;
  openFileDialog(): void;
  fileInputRef: RefObject<HTMLInputElement | null>;
}

const FilesContext = createContext<PromptInputFiles | null>(null);

export function usePromptInputFiles(): PromptInputFiles {
  const files = useContext(FilesContext);
  if (!files) throw new Error("usePromptInputFiles must be used within a PromptInput.");
  return files;
}

let fileCounter = 0;
const nextFileId = () => `file-${Date.now().toString(36)}-${(fileCounter++).toString(36)}`;

/** Whether a file matches an accept list such as "image/*,.pdf,text/plain". */
export function matchesAccept(file: { name: string; type: string }, accept: string | undefined): boolean {
  if (!accept || !accept.trim()) return true;
  const name = file.name.toLowerCase();
  const type = file.type.toLowerCase();
  return accept
    .split(",")
    .map((entry) => entry.trim().toLowerCase())
    .filter(Boolean)
    .some((entry) => {
      if (entry.startsWith(".")) return name.endsWith(entry);
      if (entry.endsWith("/*")) return type.startsWith(entry.slice(0, -1));
      return type === entry;
    });
}

async function readAsDataUrl(url: string): Promise<string> {
  if (!url.startsWith("blob:")) return url;
  try {
    const blob = await (await fetch(url)).blob();
    return await new Promise<string>((resolve, reject) => {
      const reader = new FileReader();
      reader.onload = () => resolve(String(reader.result));
      reader.onerror = () => reject(reader.error);
      reader.readAsDataURL(blob);
    });
  } catch {
    return url;
  }
}

export type PromptInputProps = Omit<ComponentProps<"form">, "onSubmit" | "onError"> & {
  onSubmit(
    message: PromptInputMessage,
    event: FormEvent<HTMLFormElement>,
  ): void | PromptInputSubmitOutcome | Promise<void | PromptInputSubmitOutcome>;
  accept?: string;
  multiple?: boolean;
  maxFiles?: number;
  maxFileSize?: number;
  onError?(error: PromptInputError): void;
};

/**
 * The chat input form: an input group around a text area with the files the user picked, pasted or
 * dropped. Submitting hands over the text and the files; afterwards the files the handler used leave the
 * form. A submit that arrives while the previous one is still reading its files is ignored.
 */
export function PromptInput({
  onSubmit,
  accept,
  multiple = true,
  maxFiles,
  maxFileSize,
  onError,
  className,
  children,
  ...props
}: PromptInputProps) {
  const [files, setFiles] = useState<PromptInputFile[]>([]);
  const fileInputRef = useRef<HTMLInputElement | null>(null);
  const filesRef = useRef(files);
  filesRef.current = files;

  const add = useCallback(
    (incoming: File[] | FileList) => {
      const list = [...incoming];
      if (list.length === 0) return;
      const accepted = list.filter((file) => matchesAccept(file, accept));
      if (accepted.length === 0) {
        onError?.({ code: "accept", message: ERROR_MESSAGES.accept });
        return;
      }
      const sized = maxFileSize === undefined ? accepted : accepted.filter((file) => file.size <= maxFileSize);
      if (sized.length === 0) {
        onError?.({ code: "max_file_size", message: ERROR_MESSAGES.max_file_size });
        return;
      }
      const room = maxFiles === undefined ? sized.length : Math.max(0, maxFiles - filesRef.current.length);
      const taken = sized.slice(0, room);
      if (taken.length < sized.length) onError?.({ code: "max_files", message: ERROR_MESSAGES.max_files });
      if (taken.length === 0) return;
      const added = taken.map((file) => ({
        type: "file" as const,
        id: nextFileId(),
        filename: file.name,
        mediaType: file.type,
        url: URL.createObjectURL(file),
      }));
      filesRef.current = [...filesRef.current, ...added];
      setFiles((current) => [...current, ...added]);
    },
    [accept, maxFileSize, maxFiles, onError],
  );

  const remove = useCallback((id: string) => {
    setFiles((current) => {
      const found = current.find((file) => file.id === id);
      if (found?.url.startsWith("blob:")) URL.revokeObjectURL(found.url);
      return current.filter((file) => file.id !== id);
    });
  }, []);

  const drop = useCallback((ids: ReadonlySet<string>) => {
    setFiles((current) => {
      for (const file of current) if (ids.has(file.id) && file.url.startsWith("blob:")) URL.revokeObjectURL(file.url);
      const kept = current.filter((file) => !ids.has(file.id));
      filesRef.current = kept;
      return kept;
    });
  }, []);

  const clear = useCallback(() => {
    setFiles((current) => {
      for (const file of current) if (file.url.startsWith("blob:")) URL.revokeObjectURL(file.url);
      return [];
    });
  }, []);

  const openFileDialog = useCallback(() => fileInputRef.current?.click(), []);

  useEffect(
    () => () => {
      for (const file of filesRef.current) if (file.url.startsWith("blob:")) URL.revokeObjectURL(file.url);
    },
    [],
  );

  const picked = (event: ChangeEvent<HTMLInputElement>) => {
    if (event.currentTarget.files) add(event.currentTarget.files);
    event.currentTarget.value = "";
  };

  const dropped = (event: DragEvent<HTMLFormElement>) => {
    if (!event.dataTransfer?.types?.includes("Files")) return;
    event.preventDefault();
    if (event.dataTransfer.files.length > 0) add(event.dataTransfer.files);
  };

  const submitting = useRef(false);
  const submitted = async (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    if (submitting.current) return;
    submitting.current = true;
    const form = event.currentTarget;
    const field = form.elements.namedItem("message");
    const text = field instanceof HTMLTextAreaElement ? field.value : "";
    const current = filesRef.current;
    // A handler that fails has sent nothing, so its files stay.
    let used: ReadonlySet<string> = new Set();
    try {
      const read = await Promise.all(current.map(async (file) => ({ ...file, url: await readAsDataUrl(file.url) })));
      const outcome = await onSubmit({ text, files: read }, event);
      used = new Set(outcome ? outcome.used : current.map((file) => file.id));
    } finally {
      submitting.current = false;
      // Only the files this submit held: anything picked while it was reading stays for the next one.
      drop(used);
    }
  };

  const context = useMemo(
    () => ({ files, add, remove, clear, openFileDialog, fileInputRef }),
    [files, add, remove, clear, openFileDialog],
  );

  return (
    <FilesContext.Provider value={context}>
      <input
        ref={fileInputRef}
        type="file"
        className="hidden"
        multiple={multiple}
        accept={accept}
        aria-label="Upload files"
        title="Upload files"
        onChange={picked}
      />
      <form
        data-slot="prompt-input"
        className={mergeClassNames("w-full", className)}
        onSubmit={submitted}
        onDragOver={(event) => {
          if (event.dataTransfer?.types?.includes("Files")) event.preventDefault();
        }}
        onDrop={dropped}
        {...props}
      >
        <InputGroup className="overflow-hidden">{children}</InputGroup>
      </form>
    </FilesContext.Provider>
  );
}

export type PromptInputTextareaProps = ComponentProps<typeof InputGroupTextarea>;

/**
 * The text field: Enter submits (unless Shift is held, text is being composed or the submit button is
 * disabled), Backspace in an empty field removes the last picked file, and pasted files are picked.
 */
export function PromptInputTextarea({
  onKeyDown,
  onPaste,
  onCompositionStart,
  onCompositionEnd,
  className,
  placeholder = "What would you like to know?",
  ...props
}: PromptInputTextareaProps) {
  const files = usePromptInputFiles();
  const [composing, setComposing] = useState(false);

  const keyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    onKeyDown?.(event);
    if (event.defaultPrevented) return;
    if (event.key === "Enter") {
      if (composing || event.nativeEvent.isComposing || event.shiftKey) return;
      event.preventDefault();
      const form = event.currentTarget.form;
      const submit = form?.querySelector<HTMLButtonElement>('button[type="submit"]');
      if (submit?.disabled) return;
      form?.requestSubmit();
      return;
    }
    if (event.key === "Backspace" && event.currentTarget.value === "" && files.files.length > 0) {
      event.preventDefault();
      files.remove(files.files[files.files.length - 1]!.id);
    }
  };

  const pasted = (event: ClipboardEvent<HTMLTextAreaElement>) => {
    onPaste?.(event);
    if (event.defaultPrevented) return;
    const items = [...(event.clipboardData?.items ?? [])];
    const pastedFiles = items
      .filter((item) => item.kind === "file")
      .map((item) => item.getAsFile())
      .filter((file): file is File => file !== null);
    if (pastedFiles.length > 0) {
      event.preventDefault();
      files.add(pastedFiles);
    }
  };

  return (
    <InputGroupTextarea
      name="message"
      placeholder={placeholder}
      className={mergeClassNames("field-sizing-content max-h-48 min-h-16", className)}
      onKeyDown={keyDown}
      onPaste={pasted}
      onCompositionStart={(event) => {
        setComposing(true);
        onCompositionStart?.(event);
      }}
      onCompositionEnd={(event) => {
        setComposing(false);
        onCompositionEnd?.(event);
      }}
      {...props}
    />
  );
}

export function PromptInputHeader({ className, ...props }: Omit<ComponentProps<typeof InputGroupAddon>, "align">) {
  return <InputGroupAddon align="block-start" className={mergeClassNames("flex-wrap gap-1", className)} {...props} />;
}

export function PromptInputFooter({ className, ...props }: Omit<ComponentProps<typeof InputGroupAddon>, "align">) {
  return <InputGroupAddon align="block-end" className={mergeClassNames("justify-between gap-1", className)} {...props} />;
}

export function PromptInputTools({ className, ...props }: ComponentProps<"div">) {
  return <div data-slot="prompt-input-tools" className={mergeClassNames("flex items-center gap-1", className)} {...props} />;
}

function withTooltip(element: ReactNode, tooltip: ReactNode) {
  if (!tooltip) return element;
  return (
    <Tooltip>
      <TooltipTrigger asChild>{element}</TooltipTrigger>
      <TooltipContent>{tooltip}</TooltipContent>
    </Tooltip>
  );
}

export function PromptInputButton({
  variant = "ghost",
  className,
  size,
  tooltip,
  ...props
}: ComponentProps<typeof InputGroupButton> & { tooltip?: ReactNode }) {
  const chosenSize = size ?? (Array.isArray(props.children) && props.children.length > 1 ? "sm" : "icon-sm");
  return withTooltip(
    <InputGroupButton className={className} size={chosenSize} type="button" variant={variant} {...props} />,
    tooltip,
  );
}

export function PromptInputActionMenu(props: ComponentProps<typeof DropdownMenu>) {
  return <DropdownMenu {...props} />;
}

/** The "+" button that opens the form's menu. */
export function PromptInputActionMenuTrigger({
  className,
  children,
  tooltip,
  ...props
}: ComponentProps<typeof PromptInputButton>) {
  return withTooltip(
    <DropdownMenuTrigger asChild>
      <PromptInputButton className={className} {...props}>
        {children ?? <PlusIcon className="size-4" />}
      </PromptInputButton>
    </DropdownMenuTrigger>,
    tooltip,
  );
}

export function PromptInputActionMenuContent({ className, ...props }: ComponentProps<typeof DropdownMenuContent>) {
  return <DropdownMenuContent align="start" className={className} {...props} />;
}

export function PromptInputActionMenuItem(props: ComponentProps<typeof DropdownMenuItem>) {
  return <DropdownMenuItem {...props} />;
}

export type PromptInputStatus = "ready" | "submitted" | "streaming" | "error";

/**
 * The send button: a return icon, a spinner while the message is submitted, a stop square while the reply
 * streams and a cross after an error. While submitted or streaming it is "Stop" and, given `onStop`, a
 * click stops instead of submitting.
 */
export function PromptInputSubmit({
  className,
  variant = "default",
  size = "icon-sm",
  status = "ready",
  onStop,
  onClick,
  children,
  ...props
}: ComponentProps<typeof InputGroupButton> & { status?: PromptInputStatus; onStop?: () => void }) {
  const busy = status === "submitted" || status === "streaming";
  let icon = <CornerDownLeftIcon className="size-4" />;
  if (status === "submitted") icon = <Spinner />;
  else if (status === "streaming") icon = <SquareIcon className="size-4" />;
  else if (status === "error") icon = <XIcon className="size-4" />;
  return (
    <InputGroupButton
      aria-label={busy ? "Stop" : "Submit"}
      className={className}
      size={size}
      type={busy && onStop ? "button" : "submit"}
      variant={variant}
      onClick={(event) => {
        if (busy && onStop) {
          event.preventDefault();
          onStop();
          return;
        }
        onClick?.(event);
      }}
      {...props}
    >
      {children ?? icon}
    </InputGroupButton>
  );
}
