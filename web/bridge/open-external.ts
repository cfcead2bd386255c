import { invoke, isDesktopShell } from "./host";

/**
 * Opens a link in the user's default browser. Inside the desktop shell the host does it (it accepts only
 * https addresses) and its refusal reaches the caller as the rejection text, unchanged. In a plain browser
 * the link opens in a new tab that gets no reference back to this page.
 */
export async function openExternal(url: string): Promise<void> {
  if (isDesktopShell()) {
    await invoke<null>("open_url", { url });
    return;
  }
  window.open(url, "_blank", "noopener");
}
