import { StrictMode } from "react";
import { createRoot, type Root } from "react-dom/client";
import { isDesktopShell } from "@/bridge/host";
import { ThemeProvider } from "@/kit/theme";
import { installPageStore } from "@/records/storage";
import type { HostStore } from "@/bridge/host-store";
import { openHostStore, type StartFault } from "@/bridge/store-opening";
import { StoreFaultScreen } from "@/ui/store-fault/store-fault-screen";
import "./styles.css";

// Before anything renders, so the first frame already has the right background.
if (isDesktopShell()) document.documentElement.classList.add("desktop-shell");

const root = createRoot(document.getElementById("root")!);

async function showPage(root: Root, store?: HostStore): Promise<void> {
  installPageStore(store);
  const { renderPage } = await import("./page-root");
  renderPage(root);
}

function showFault(root: Root, fault: StartFault): void {
  root.render(
    <StrictMode>
      <ThemeProvider defaultTheme="system">
        <StoreFaultScreen fault={fault} onOpened={(store) => void showPage(root, store)} />
      </ThemeProvider>
    </StrictMode>,
  );
}

// Inside the desktop shell the stored keys come from the host's store, read whole before the authentication
// client and the controller exist; a store that can't be opened is said, never taken for a fresh install.
async function start(): Promise<void> {
  if (!isDesktopShell()) return showPage(root);
  let opening: Awaited<ReturnType<typeof openHostStore>>;
  try {
    opening = await openHostStore();
  } catch (error) {
    opening = { fault: { stage: "open", cause: "io", detail: String(error), folder: "", file: "" } };
  }
  if ("store" in opening) return showPage(root, opening.store);
  showFault(root, opening.fault);
}

void start();
