// The composer's "+" menu: adding files, photos and folders, image mode, the prompt library, web search,
// the cloud for this chat and the connected apps.

import { useRef, useState } from "react";
import { CheckIcon, CloudIcon, FolderIcon, GlobeIcon, LibraryIcon, MessageSquareIcon, PaperclipIcon, PlugIcon, SparklesIcon } from "lucide-react";
import type { VuriController } from "@/engine/controller/controller";
import { CONNECTOR_CATALOG, type ConnectorsState } from "@/engine/tools/connectors";
import { isDesktopShell } from "@/bridge/host";
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuLabel,
  DropdownMenuSeparator,
  DropdownMenuSub,
  DropdownMenuSubContent,
  DropdownMenuSubTrigger,
  DropdownMenuSwitchItem,
} from "@/kit/dropdown-menu";
import { PromptInputActionMenuTrigger } from "@/kit/prompt-input";
import { PromptLibraryPicker } from "@/ui/prompts/prompt-library-picker";
import { focusComposer } from "./composer-focus";
import { requestWebSearch } from "./web-search";
import { WebSearchNotice } from "./web-search-notice";

/** The connectors store as far as the composer needs it; without apps or connect none can be added here. */
export type ComposerConnectors = Pick<ConnectorsState, "ready"> & Partial<Pick<ConnectorsState, "apps" | "connect">>;

export interface ComposerOptionsMenuProps {
  vuri: VuriController;
  connectors: ComposerConnectors;
  onOpenApps(): void;
  onAddFiles(): void;
  onAddFolder(): void;
  /** Called with the chosen prompt's text once the menu has closed. */
  onPickPrompt(text: string): void;
}

function Hint({ children }: { children: string }) {
  return <span className="ml-auto pl-2 text-xs whitespace-nowrap text-muted-foreground">{children}</span>;
}

function failureText(error: unknown): string {
  return error instanceof Error ? `Error: ${error.message}` : String(error);
}

export function ComposerOptionsMenu({ vuri, connectors, onOpenApps, onAddFiles, onAddFolder, onPickPrompt }: ComposerOptionsMenuProps) {
  const [noticeOpen, setNoticeOpen] = useState(false);
  // Read when the menu closes, in the same event that chose the prompt, so a ref rather than state.
  const picked = useRef<string | null>(null);
  const { imageMode, isPrivate, settings, route } = vuri;
  const desktop = isDesktopShell();
  const hasCloud = settings.cloudUrl !== "";
  const connected = new Set((connectors.apps ?? []).map((a) => a.app));
  const connect = connectors.connect;

  return (
    <>
      <DropdownMenu>
        <PromptInputActionMenuTrigger aria-label="Add or change options" tooltip="Add files and more" className="rounded-full" />
        <DropdownMenuContent
          align="start"
          className="w-[16rem]"
          onCloseAutoFocus={(event) => {
            // The message box takes the focus back, not the "+" button: a key typed next would reopen the menu.
            event.preventDefault();
            const text = picked.current;
            picked.current = null;
            // A chosen prompt selects its own first placeholder in the field.
            if (text !== null) requestAnimationFrame(() => onPickPrompt(text));
            else focusComposer();
          }}
        >
          <DropdownMenuItem
            disabled={imageMode}
            onSelect={(event) => {
              event.preventDefault();
              onAddFiles();
            }}
          >
            <PaperclipIcon />
            Add files or photos
          </DropdownMenuItem>
          <DropdownMenuItem disabled={imageMode} onSelect={onAddFolder}>
            <FolderIcon />
            Add folder
          </DropdownMenuItem>
          <DropdownMenuItem disabled={!desktop || isPrivate} onSelect={() => vuri.setImageMode(!imageMode)}>
            {imageMode ? <MessageSquareIcon /> : <SparklesIcon />}
            {imageMode ? "Back to chat" : "Create image"}
            {!desktop && !isPrivate ? <Hint>Morvo AI app only</Hint> : null}
          </DropdownMenuItem>
          <DropdownMenuSub>
            <DropdownMenuSubTrigger disabled={imageMode}>
              <LibraryIcon />
              Prompt library
            </DropdownMenuSubTrigger>
            <DropdownMenuSubContent className="w-[min(34rem,calc(100vw-1rem))] p-1">
              <PromptLibraryPicker onPick={(text) => (picked.current = text)} />
            </DropdownMenuSubContent>
          </DropdownMenuSub>
          <DropdownMenuSeparator />
          <DropdownMenuSwitchItem
            checked={settings.webSearch && settings.webSearchNoticeAccepted}
            disabled={!hasCloud || imageMode || isPrivate}
            onSelect={() => {
              const on = !(settings.webSearch && settings.webSearchNoticeAccepted);
              if (requestWebSearch(settings, vuri.setSettings, on)) setNoticeOpen(true);
            }}
          >
            <GlobeIcon />
            Web search
            {!hasCloud ? <Hint>Needs cloud URL</Hint> : null}
          </DropdownMenuSwitchItem>
          <DropdownMenuSwitchItem
            checked={vuri.chatUsesCloud}
            disabled={route === "cloud" || imageMode || isPrivate}
            onSelect={() => void vuri.setThreadCloud(vuri.chatUsesCloud ? "local" : "cloud")}
          >
            <CloudIcon />
            Use cloud for this chat
            {route === "cloud" ? <Hint>Always on for this device</Hint> : null}
          </DropdownMenuSwitchItem>
          {!isPrivate ? (
            <>
              <DropdownMenuSeparator />
              <DropdownMenuSub>
                <DropdownMenuSubTrigger>
                  <PlugIcon />
                  Connectors
                  {connected.size > 0 ? <Hint>{`${connected.size} on`}</Hint> : null}
                </DropdownMenuSubTrigger>
                <DropdownMenuSubContent className="w-[14rem]">
                  <DropdownMenuLabel className="text-xs font-normal text-muted-foreground">
                    {connectors.ready ? "Chats can use your connected apps" : "Sign in and add a cloud URL to connect apps"}
                  </DropdownMenuLabel>
                  {CONNECTOR_CATALOG.map((entry) => (
                    <DropdownMenuItem
                      key={entry.id}
                      disabled={!connectors.ready || !connect}
                      onSelect={() => {
                        if (!connected.has(entry.id)) connect?.(entry.id).catch((error: unknown) => vuri.setNotice(failureText(error)));
                      }}
                    >
                      {entry.name}
                      {connected.has(entry.id) ? <CheckIcon aria-label="Connected" className="ml-auto" /> : <Hint>Connect</Hint>}
                    </DropdownMenuItem>
                  ))}
                  <DropdownMenuSeparator />
                  <DropdownMenuItem onSelect={onOpenApps}>Manage apps…</DropdownMenuItem>
                </DropdownMenuSubContent>
              </DropdownMenuSub>
            </>
          ) : null}
        </DropdownMenuContent>
      </DropdownMenu>
      <WebSearchNotice open={noticeOpen} onClose={() => setNoticeOpen(false)} setSettings={vuri.setSettings} />
    </>
  );
}
