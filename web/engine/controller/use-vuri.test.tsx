// @vitest-environment happy-dom
import { act, render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { AccountContext, SIGNED_OUT_ACCOUNT } from "@/sync/account-context";
import { MemoryStore } from "@/records/storage";
import { useVuri } from "./use-vuri";

function Chats({ store }: { store: MemoryStore }) {
  const vuri = useVuri({ store, isDesktopShell: () => false, localServer: {
    isChatServerHealthy: async () => false,
    getLoadedChatModel: async () => null,
    startChatServer: async () => ({ ok: true }),
    isModelPresent: async () => true,
  } });
  return (
    <div>
      <p data-testid="count">{vuri.projects.length}</p>
      <p data-testid="name">{vuri.assistantName ?? "none"}</p>
      <button onClick={() => vuri.createProject("Garden")}>add</button>
    </div>
  );
}

describe("useVuri", () => {
  it("re-renders on each change, writes it back and follows the account", async () => {
    const store = new MemoryStore();
    const { rerender } = render(
      <AccountContext.Provider value={SIGNED_OUT_ACCOUNT}>
        <Chats store={store} />
      </AccountContext.Provider>,
    );
    expect(screen.getByTestId("count").textContent).toBe("0");
    await act(async () => screen.getByText("add").click());
    expect(screen.getByTestId("count").textContent).toBe("1");
    expect(JSON.parse(store.getItem("vuri:projects")!)[0].name).toBe("Garden");
    rerender(
      <AccountContext.Provider value={{ ...SIGNED_OUT_ACCOUNT, assistantName: "Ada" }}>
        <Chats store={store} />
      </AccountContext.Provider>,
    );
    await act(async () => {});
    expect(screen.getByTestId("name").textContent).toBe("Ada");
  });
});
