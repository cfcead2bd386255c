// @vitest-environment happy-dom
// The sidebar's recent chats: drawn again when what a row shows or its menu reads changes, not for every
// change of the store (a streamed reply changes it with every piece); and a row opens a chat through the
// opener the shell handed over last.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { VuriController } from "@/engine/controller/controller";
import { SidebarProvider } from "@/kit/sidebar";
import { TooltipProvider } from "@/kit/tooltip";
import type { Project } from "@/engine/prompts/projects";
import type { Thread } from "@/records/controller-types";
import { AppSidebar } from "./app-sidebar";

const menus = vi.hoisted(() => ({ drawn: 0 }));
vi.mock("@/ui/projects/chat-menu", () => ({
  ChatMenu: () => {
    menus.drawn += 1;
    return null;
  },
}));

const thread = (id: string, title: string, text = "hi"): Thread =>
  ({ id, title, updatedAt: 1, messages: [{ id: `${id}-m`, role: "user", text, createdAt: 1 }] }) as Thread;

const projects: Project[] = [];

function vuri(threads: Thread[], change: Partial<VuriController> = {}): VuriController {
  return { threads, projects, activeId: threads[0]?.id ?? null, feedbackCanSend: false, ...change } as unknown as VuriController;
}

function sidebar(controller: VuriController, onOpenChat = vi.fn()) {
  return (
    <TooltipProvider>
      <SidebarProvider>
        <AppSidebar vuri={controller} view="chats" openProjectId={null} needsYou={0} onNewChat={() => {}} onNavigate={() => {}} onOpenProject={() => {}} onOpenChat={onOpenChat} />
      </SidebarProvider>
    </TooltipProvider>
  );
}

beforeEach(() => {
  menus.drawn = 0;
});
afterEach(cleanup);

describe("the sidebar's recent chats", () => {
  const a = thread("thr_a", "Alpha");
  const b = thread("thr_b", "Beta");

  it.each<{ name: string; next: VuriController; drawn: boolean }>([
    { name: "a streamed piece in the open chat", next: vuri([thread("thr_a", "Alpha", "hi there"), b]), drawn: false },
    { name: "another chat opened", next: vuri([a, b], { activeId: "thr_b" }), drawn: true },
    { name: "a chat renamed", next: vuri([thread("thr_a", "Gamma"), b]), drawn: true },
    { name: "a chat pinned", next: vuri([{ ...a, pinned: true }, b]), drawn: true },
    { name: "the chats reordered", next: vuri([b, a], { activeId: "thr_a" }), drawn: true },
    { name: "feedback now reachable (the menu offers sharing)", next: vuri([a, b], { feedbackCanSend: true }), drawn: true },
  ])("$name: drawn again $drawn", ({ next, drawn }) => {
    const view = render(sidebar(vuri([a, b])));
    expect(menus.drawn).toBe(2);
    menus.drawn = 0;
    view.rerender(sidebar(next));
    expect(menus.drawn > 0).toBe(drawn);
  });

  it("opens a chat through the opener handed over last", () => {
    const first = vi.fn();
    const latest = vi.fn();
    const view = render(sidebar(vuri([a, b]), first));
    view.rerender(sidebar(vuri([thread("thr_a", "Alpha", "more"), b]), latest));
    act(() => void fireEvent.click(screen.getByText("Beta")));
    expect(first).not.toHaveBeenCalled();
    expect(latest).toHaveBeenCalledWith("thr_b");
  });
});
