// Mounts a test page as the application mounts itself: the theme, the tooltips and the toast host around it.
import { StrictMode, type ReactNode } from "react";
import { createRoot } from "react-dom/client";
import { ThemeProvider } from "@/kit/theme";
import { Toaster } from "@/kit/toaster";
import { TooltipProvider } from "@/kit/tooltip";

export function mountTestPage(page: ReactNode, options: { strict?: boolean } = {}): void {
  const tree = (
    <ThemeProvider defaultTheme="system">
      <TooltipProvider>
        {page}
        <Toaster position="bottom-center" />
      </TooltipProvider>
    </ThemeProvider>
  );
  createRoot(document.getElementById("root")!).render(options.strict ? <StrictMode>{tree}</StrictMode> : tree);
}
