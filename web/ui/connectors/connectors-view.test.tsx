// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { toast } from "sonner";
import type { ActionLogEntry } from "@/engine/tools/approvals";
import type { ConnectorsState } from "@/engine/tools/connectors";
import { ConnectorsView, type ConnectorsController } from "./connectors-view";
import { fakeConnectorsState } from "../testing/connectors-state";

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

const state = fakeConnectorsState;

function controller(over: Partial<ConnectorsController> = {}): ConnectorsController {
  return { actions: [], settings: { cloudUrl: "https://c.example/chat", approvalRules: [] }, clearActions: vi.fn(), removeApprovalRule: vi.fn(), ...over };
}

const toasts = () => ({ success: vi.spyOn(toast, "success"), error: vi.spyOn(toast, "error") });
const row = (name: string) => within(screen.getByRole("group", { name }));
const approval = (id: string, summary: string) => ({ id, tool: "gmail_send_message", input: { recipient_email: "a@x" }, source: "task" as const, summary });

describe("connectors screen", () => {
  it.each<[string, string, string]>([
    ["with a cloud address", "https://c.example/chat", "Sign in to connect apps."],
    ["without one", "", "Set the cloud chat URL in Settings (and sign in) to connect apps."],
  ])("explains why it is not ready %s, and every Connect is disabled", (_name, cloudUrl, text) => {
    render(<ConnectorsView vuri={controller({ settings: { cloudUrl, approvalRules: [] } })} connectors={state({ ready: false })} />);
    expect(screen.getByText(text)).toBeTruthy();
    const connects = screen.getAllByRole("button", { name: "Connect" }) as HTMLButtonElement[];
    expect(connects).toHaveLength(6);
    expect(connects.every((b) => b.disabled)).toBe(true);
    expect((screen.getByRole("button", { name: "Refresh" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("lists the six apps in order, marks the connected one and disconnects it by its connection", async () => {
    const connectors = state({ apps: [{ app: "slack", connectionId: "conn_9" }] });
    const t = toasts();
    render(<ConnectorsView vuri={controller()} connectors={connectors} />);
    const names = screen.getAllByRole("group").map((g) => g.getAttribute("aria-label"));
    expect(names).toEqual(["Gmail", "Google Calendar", "Outlook", "Slack", "Notion", "Google Drive"]);
    expect(row("Slack").getByText("Connected")).toBeTruthy();
    await act(async () => fireEvent.click(row("Slack").getByRole("button", { name: "Disconnect" })));
    expect(connectors.disconnect).toHaveBeenCalledWith("conn_9");
    expect(t.success).toHaveBeenCalledWith("Slack disconnected");
    await act(async () => fireEvent.click(row("Notion").getByRole("button", { name: "Connect" })));
    expect(connectors.connect).toHaveBeenCalledWith("notion");
    expect(t.success).toHaveBeenCalledWith("Finish connecting in your browser, then come back.");
  });

  it("shows a failed connect as an error toast", async () => {
    const t = toasts();
    render(<ConnectorsView vuri={controller()} connectors={state({ connect: vi.fn(async () => Promise.reject(new Error("HTTP 502"))) })} />);
    await act(async () => fireEvent.click(row("Gmail").getByRole("button", { name: "Connect" })));
    expect(t.error).toHaveBeenCalledWith("HTTP 502");
  });

  it.each<[string, string, boolean, "success" | "error", string]>([
    ["an allowed action that ran", "Allow once", true, "success", "Done"],
    ["an allowed action that did not run", "Allow once", false, "error", "Didn't go through"],
    ["a denial", "Deny", false, "success", "Denied"],
  ])("answers %s", async (_name, button, ran, kind, text) => {
    const t = toasts();
    const connectors = state({ pending: [approval("apr_1", "Send an email to a@x")], decide: vi.fn(async () => ran) });
    render(<ConnectorsView vuri={controller()} connectors={connectors} />);
    expect(screen.getByText("Drafts waiting for you. Nothing happens until you allow it.")).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: button })));
    expect(connectors.decide).toHaveBeenCalledWith("apr_1", button === "Deny" ? "deny" : "allow-once");
    expect(t[kind]).toHaveBeenCalledWith(text);
    expect(t[kind === "success" ? "error" : "success"]).not.toHaveBeenCalled();
  });

  it("lets a second action take over the busy id while the first still runs", async () => {
    const first = deferred<boolean>();
    const second = deferred<boolean>();
    const decide = vi.fn((id: string) => (id === "apr_1" ? first.promise : second.promise));
    render(<ConnectorsView vuri={controller()} connectors={state({ pending: [approval("apr_1", "one"), approval("apr_2", "two")], decide })} />);
    const card = (name: string) => within(screen.getByRole("group", { name }));
    const allowOf = (name: string) => card(name).getByRole("button", { name: "Allow once" }) as HTMLButtonElement;
    await act(async () => fireEvent.click(allowOf("one")));
    expect(allowOf("one").disabled).toBe(true);
    expect(allowOf("two").disabled).toBe(false);
    await act(async () => fireEvent.click(allowOf("two")));
    expect([allowOf("one").disabled, allowOf("two").disabled]).toEqual([false, true]);
    // The first ending does not clear the busy id the second holds.
    await act(async () => first.resolve(true));
    expect(allowOf("two").disabled).toBe(true);
    await act(async () => second.resolve(true));
    expect(allowOf("two").disabled).toBe(false);
  });

  it("shows 30 of 200 log rows, marks rule runs, clears the log and removes a rule", () => {
    const actions: ActionLogEntry[] = Array.from({ length: 200 }, (_, i) => ({
      id: `act_${i}`,
      at: Date.UTC(2026, 0, 2, 15, 4),
      tool: "apple_notes_create",
      summary: `Entry ${i}`,
      outcome: i === 0 ? "done" : i === 1 ? "denied" : "failed",
      via: i === 0 ? "rule" : "card",
    }));
    const vuri = controller({ actions, settings: { cloudUrl: "x", approvalRules: [{ tool: "apple_notes_create", createdAt: 1 }] } });
    render(<ConnectorsView vuri={vuri} connectors={state()} />);
    const log = within(screen.getByRole("region", { name: "Recent actions" }));
    const rows = log.getAllByRole("listitem");
    expect(rows).toHaveLength(30);
    expect(rows[0].textContent).toContain("Done (always allowed)");
    expect(rows[1].textContent).toContain("You said no");
    expect(rows[1].textContent).not.toContain("(always allowed)");
    expect(rows[2].textContent).toContain("Didn't go through");
    expect(rows[0].textContent).toMatch(/Jan 2/);
    fireEvent.click(log.getByRole("button", { name: "Clear" }));
    expect(vuri.clearActions).toHaveBeenCalled();
    const rules = within(screen.getByRole("region", { name: "Always allowed" }));
    expect(rules.getByText("Create the Apple Note “(untitled)”")).toBeTruthy();
    fireEvent.click(rules.getByRole("button", { name: "Remove" }));
    expect(vuri.removeApprovalRule).toHaveBeenCalledWith("apple_notes_create");
  });

  it("shows the load error in the destructive colour and refreshes on request", () => {
    const connectors = state({ error: "approvals are resting" });
    render(<ConnectorsView vuri={controller()} connectors={connectors} />);
    expect(screen.getByText("approvals are resting").className).toContain("text-destructive");
    fireEvent.click(screen.getByRole("button", { name: "Refresh" }));
    expect(connectors.refresh).toHaveBeenCalled();
  });
});
