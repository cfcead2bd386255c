import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { isDesktopShell } from "@/bridge/host";
import { ThemeProvider } from "@/kit/theme";
import { TooltipProvider, TOOLTIP_DELAY_MS } from "@/kit/tooltip";
import { Toaster } from "@/kit/toaster";
import { CloudAuthProvider } from "@/sync/account";
import { AuthGate } from "@/ui/sign-in/auth-gate";
import { AppShell } from "./app-shell";
import "./styles.css";

// Before anything renders, so the first frame already has the right background.
if (isDesktopShell()) document.documentElement.classList.add("desktop-shell");

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <ThemeProvider defaultTheme="system">
      <CloudAuthProvider>
        <TooltipProvider delayDuration={TOOLTIP_DELAY_MS}>
          <AuthGate>
            <AppShell />
          </AuthGate>
          <Toaster position="bottom-center" />
        </TooltipProvider>
      </CloudAuthProvider>
    </ThemeProvider>
  </StrictMode>,
);
