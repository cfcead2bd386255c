// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { MotionGlobalConfig } from "motion/react";
import { toast } from "sonner";
import type { VuriController } from "@/engine/controller/controller";
import type { Attachment, Settings } from "@/records/controller-types";
import { AccountContext, SIGNED_OUT_ACCOUNT, type AccountState } from "@/sync/account-context";
import { TooltipProvider } from "@/kit/tooltip";
import type { ScheduledTasksState } from "@/ui/frame/pending-hooks";
import { fakeConnectorsState } from "@/ui/testing/connectors-state";
import type { TaskDraft } from "@/ui/tasks/schedule-from-chat";
import { homeGreeting } from "./greeting";
import type { HomeServices, ScheduleConfirmProps } from "./home-services";
import { HomeView, sendFromHome } from "./home-view";
import { BRIEF_LOCATION_KEY, BRIEF_TOPICS_KEY, NAME_ASKED_KEY } from "./home-storage";
import { CONSENT_REFUSED, recordUse, TASKS_NOT_READY } from "./run-shortcut";
import { SHORTCUT_ICONS, ShortcutIcon } from "./shortcut-icon";
import { NOT_READY_TASKS } from "@/ui/frame/pending-hooks";

// The page's fades are not under test; happy-dom cancels unfinished ones noisily on unmount.
MotionGlobalConfig.skipAnimations = true;

vi.mock("@/models/model-files", () => ({ isModelPresent: async () => true }));

const at = (hours: number, minutes: number) => new Date(2026, 2, 4, hours, minutes);

function fakeVuri(over: Partial<VuriController> = {}) {
  const vuri = {
    isPrivate: false,
    currentProject: null,
    notice: null,
    server: "up",
    serverMsg: null,
    localChatModel: "lfm3-vl-2b",
    downloads: {},
    modelsVersion: 0,
    streaming: false,
    imageMode: false,
    assistantName: null,
    settings: { recentActions: [] as string[] } as unknown as Settings,
    setSettings: vi.fn(),
    setNotice: vi.fn(),
    send: vi.fn(async () => {}),
    generateImage: vi.fn(async () => {}),
    createTaskThread: vi.fn(() => "thread_1"),
    enqueue: vi.fn(),
    stop: vi.fn(),
    ...over,
  };
  return vuri as unknown as VuriController & Record<"setSettings" | "setNotice" | "send" | "generateImage" | "createTaskThread", ReturnType<typeof vi.fn>>;
}

function fakeTasks(ready = true) {
  return { ...NOT_READY_TASKS, ready, create: vi.fn(async () => {}) } as ScheduledTasksState & { create: ReturnType<typeof vi.fn> };
}

function fakeConnectors(apps: string[] = []) {
  return fakeConnectorsState({ apps: apps.map((app) => ({ app, connectionId: `c_${app}` })) });
}

const DRAFT: TaskDraft = { title: "Watch the beta", instruction: "Watch for the beta", schedule: { kind: "cron", expr: "0 */2 * * *", tz: "UTC" }, watch: true };

function ConfirmStandIn({ draft, onConfirm, onCancel }: ScheduleConfirmProps) {
  return (
    <div role="dialog" aria-label="Schedule this task?">
      <span>{draft.title}</span>
      <button onClick={onConfirm}>Schedule</button>
      <button onClick={onCancel}>Cancel</button>
    </div>
  );
}

function fakeServices(over: Partial<HomeServices> = {}) {
  return {
    now: () => at(9, 0),
    requireCloudConsent: vi.fn(async () => true),
    cronSchedule: (expr: string) => ({ kind: "cron", expr, tz: "Europe/Oslo" }),
    draftScheduledTask: vi.fn(async () => DRAFT),
    startVoice: vi.fn(),
    ScheduleConfirmDialog: ConfirmStandIn,
    DevicePromoDialog: ({ blocked }: { blocked: boolean }) => <span data-testid="promo">{blocked ? "blocked" : "free"}</span>,
    ...over,
  } as HomeServices & Record<"requireCloudConsent" | "draftScheduledTask" | "startVoice", ReturnType<typeof vi.fn>>;
}

const NAMED: AccountState = { ...SIGNED_OUT_ACCOUNT, signedIn: true, profileLoaded: true, displayName: "Ada Lovelace" };

function setUp(
  options: { vuri?: ReturnType<typeof fakeVuri>; tasks?: ReturnType<typeof fakeTasks>; connectors?: ReturnType<typeof fakeConnectors>; services?: ReturnType<typeof fakeServices>; account?: AccountState } = {},
) {
  const vuri = options.vuri ?? fakeVuri();
  const tasks = options.tasks ?? fakeTasks();
  const connectors = options.connectors ?? fakeConnectors();
  const services = options.services ?? fakeServices();
  const props = { onOpenApps: vi.fn(), onOpenTasks: vi.fn(), onLinkDevices: vi.fn(), scheduleFromChat: vi.fn(async () => false) };
  const view = (
    <AccountContext.Provider value={options.account ?? NAMED}>
      <TooltipProvider>
        <HomeView vuri={vuri} connectors={connectors} tasks={tasks} draft="" setDraft={() => {}} services={services} {...props} />
      </TooltipProvider>
    </AccountContext.Provider>
  );
  const rendered = render(view);
  return { vuri, tasks, connectors, services, ...props, rerender: () => rendered.rerender(view) };
}

const card = (id: string) => document.querySelector<HTMLElement>(`[data-shortcut="${id}"]`)!;
const toasts = () => ({ success: vi.spyOn(toast, "success"), error: vi.spyOn(toast, "error") });

beforeEach(() => localStorage.clear());
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe("the greeting", () => {
  it.each([
    [at(11, 59), null, "Good morning"],
    [at(12, 0), "", "Good afternoon"],
    [at(17, 0), "Ada", "Good evening, Ada"],
    [at(0, 0), "  Ada   Lovelace ", "Good morning, Ada"],
  ])("at %s for %j is %j", (now, name, text) => {
    expect(homeGreeting(name, now)).toBe(text);
  });

  it("titles the view from the injected clock; a private chat shows no cards", () => {
    setUp({ services: fakeServices({ now: () => at(12, 0) }) });
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Good afternoon, Ada");
    cleanup();
    setUp({ vuri: fakeVuri({ isPrivate: true }) });
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Private chat");
    expect(screen.getByText("This chat won't be saved in history")).toBeTruthy();
    expect(document.querySelector("[data-slot=shortcut-cards]")).toBeNull();
  });
});

describe("the first-name question", () => {
  const asks = () => screen.queryByRole("dialog", { name: "What should we call you?" }) !== null;
  it.each([
    ["signed in, loaded, nameless, not asked", { signedIn: true, profileLoaded: true, displayName: null }, false, true],
    ["signed out", { signedIn: false, profileLoaded: true, displayName: null }, false, false],
    ["profile still loading", { signedIn: true, profileLoaded: false, displayName: null }, false, false],
    ["has a name", { signedIn: true, profileLoaded: true, displayName: "Ada" }, false, false],
    ["asked before", { signedIn: true, profileLoaded: true, displayName: null }, true, false],
  ])("%s", (_name, account, askedBefore, shown) => {
    if (askedBefore) localStorage.setItem(NAME_ASKED_KEY, "1");
    setUp({ account: { ...SIGNED_OUT_ACCOUNT, ...account } });
    expect(asks()).toBe(shown);
    // The device promotion waits while the question is due or the profile loads.
    expect(screen.getByTestId("promo").textContent).toBe(shown || !account.profileLoaded ? "blocked" : "free");
  });

  it("never asks again once skipped", () => {
    const nameless = { ...NAMED, displayName: null };
    setUp({ account: nameless });
    fireEvent.click(screen.getByRole("button", { name: "Not now" }));
    expect(asks()).toBe(false);
    expect(localStorage.getItem(NAME_ASKED_KEY)).toBe("1");
    cleanup();
    setUp({ account: nameless });
    expect(asks()).toBe(false);
  });

  it("shows a failed save and lets the user try again", async () => {
    const { error } = toasts();
    const setDisplayName = vi.fn().mockRejectedValueOnce(new Error("Network down")).mockResolvedValueOnce(undefined);
    setUp({ account: { ...NAMED, displayName: null, setDisplayName } });
    const save = screen.getByRole("button", { name: "Save" }) as HTMLButtonElement;
    expect(save.disabled).toBe(true);
    fireEvent.change(screen.getByPlaceholderText("First name"), { target: { value: "  Ada " } });
    await act(async () => fireEvent.click(save));
    expect(error).toHaveBeenCalledWith("Network down");
    expect(asks()).toBe(true);
    expect(localStorage.getItem(NAME_ASKED_KEY)).toBeNull();
    await act(async () => fireEvent.keyDown(screen.getByPlaceholderText("First name"), { key: "Enter" }));
    expect(setDisplayName).toHaveBeenLastCalledWith("Ada");
    expect(asks()).toBe(false);
    expect(localStorage.getItem(NAME_ASKED_KEY)).toBe("1");
  });
});

describe("opening quick actions", () => {
  it("badges triage-inbox until Gmail or Outlook is connected, and sends the user to connect first", () => {
    const first = setUp();
    expect(card("triage-inbox").textContent).toContain("Connect Gmail or Outlook");
    fireEvent.click(card("triage-inbox"));
    expect(first.vuri.setNotice).toHaveBeenCalledWith("Connect Gmail or Outlook first.");
    expect(first.onOpenApps).toHaveBeenCalledTimes(1);
    expect(first.vuri.send).not.toHaveBeenCalled();
    cleanup();
    const second = setUp({ connectors: fakeConnectors(["outlook"]) });
    expect(card("triage-inbox").textContent).not.toContain("Connect");
    fireEvent.click(card("triage-inbox"));
    expect(second.vuri.send).toHaveBeenCalledWith(expect.stringMatching(/^Triage my unread mail\./));
  });

  it("walks the daily brief through three steps, schedules it, and prefills the next run", async () => {
    const { tasks } = setUp({ connectors: fakeConnectors(["gmail"]) });
    fireEvent.click(card("daily-brief"));
    const dialog = () => within(screen.getByRole("dialog"));
    expect(dialog().getByText("Step 1 of 3")).toBeTruthy();
    expect(dialog().getByText("Where are you?")).toBeTruthy();
    const next = () => dialog().getByRole("button", { name: /^(Next|Schedule my brief)$/ }) as HTMLButtonElement;
    expect(next().disabled).toBe(true);
    fireEvent.change(dialog().getByLabelText("Your city or ZIP code"), { target: { value: "  Oslo " } });
    fireEvent.click(next());
    expect(dialog().getByText("Step 2 of 3")).toBeTruthy();
    fireEvent.click(dialog().getByRole("button", { name: "AI" }));
    fireEvent.click(dialog().getByRole("button", { name: "World" }));
    expect(dialog().getByRole("button", { name: "AI" }).getAttribute("aria-pressed")).toBe("true");
    fireEvent.click(next());
    expect(dialog().getByText("Make it personal")).toBeTruthy();
    expect(dialog().getByText("Connected")).toBeTruthy();
    expect(dialog().getAllByRole("button", { name: "Connect" })).toHaveLength(2);
    expect(next().textContent).toBe("Schedule my brief");
    await act(async () => fireEvent.click(next()));
    await waitFor(() => expect(tasks.create).toHaveBeenCalledTimes(1));
    expect(tasks.create.mock.calls[0][0].instruction).toContain("The weather today in   Oslo ; use");
    expect(localStorage.getItem(BRIEF_LOCATION_KEY)).toBe("Oslo");
    expect(localStorage.getItem(BRIEF_TOPICS_KEY)).toBe("AI, World");

    fireEvent.click(card("daily-brief"));
    expect((dialog().getByLabelText("Your city or ZIP code") as HTMLInputElement).value).toBe("Oslo");
    fireEvent.click(next());
    expect(dialog().getByRole("button", { name: "World" }).getAttribute("aria-pressed")).toBe("true");
  });

  it("records uses most recent first, at most six", () => {
    let settings = { recentActions: ["a", "b", "c", "d", "e", "f"] } as unknown as Settings;
    const vuri = fakeVuri({ setSettings: vi.fn((update: (s: Settings) => Settings) => (settings = update(settings))) as never });
    recordUse(vuri, "g");
    expect(settings.recentActions).toEqual(["g", "a", "b", "c", "d", "e"]);
    recordUse(vuri, "c");
    expect(settings.recentActions).toEqual(["c", "g", "a", "b", "d", "e"]);
  });

  it("shows the recently used first", () => {
    setUp({ vuri: fakeVuri({ settings: { recentActions: ["plan-trip"] } as unknown as Settings }) });
    const ids = [...document.querySelectorAll<HTMLElement>("[data-shortcut]")].map((n) => n.dataset.shortcut);
    expect(ids).toEqual(["plan-trip", "daily-brief", "plan-day", "triage-inbox", "research-topic", "make-image"]);
  });
});

describe("running quick actions", () => {
  async function runFromAll(label: string, fill: Record<string, string> = {}) {
    fireEvent.click(screen.getByRole("button", { name: "All shortcuts" }));
    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: label }));
    if (Object.keys(fill).length === 0) return;
    const dialog = within(screen.getByRole("dialog"));
    for (const [field, value] of Object.entries(fill)) fireEvent.change(dialog.getByLabelText(field), { target: { value } });
    await act(async () => fireEvent.click(dialog.getByRole("button", { name: "Go" })));
  }

  it("sends a prompt, makes an image and starts a call", async () => {
    const { vuri, services } = setUp();
    await runFromAll("Plan a trip", { "Where to?": "Lisbon", "When and how long?": "May" });
    expect(vuri.send).toHaveBeenCalledWith("Plan a trip to Lisbon for May. Build a day-by-day itinerary with booking pointers, and cite the sources you used.");
    await runFromAll("Make an image", { "Describe the image": "a fox" });
    expect(vuri.generateImage).toHaveBeenCalledWith("a fox");
    await runFromAll("Talk it through", { "What's on your mind?": "work" });
    expect(services.startVoice).toHaveBeenCalledTimes(1);
    expect(vuri.send).toHaveBeenCalledTimes(1);
    expect(vuri.setSettings).toHaveBeenCalledTimes(3);
  });

  it("runs a task once as a prompt while tasks are not ready, with the notice", async () => {
    const { vuri, tasks, services } = setUp({ tasks: fakeTasks(false) });
    await runFromAll("Weekly review");
    await waitFor(() => expect(vuri.send).toHaveBeenCalledTimes(1));
    expect(vuri.setNotice).toHaveBeenCalledWith(TASKS_NOT_READY);
    expect(tasks.create).not.toHaveBeenCalled();
    expect(services.requireCloudConsent).not.toHaveBeenCalled();
  });

  it("creates nothing, not even the chat, when cloud sharing is refused", async () => {
    const { error } = toasts();
    const services = fakeServices({ requireCloudConsent: vi.fn(async () => false) });
    const { vuri, tasks, onOpenTasks } = setUp({ services });
    await runFromAll("Weekly review");
    await waitFor(() => expect(error).toHaveBeenCalledWith(CONSENT_REFUSED));
    expect(vuri.createTaskThread).not.toHaveBeenCalled();
    expect(tasks.create).not.toHaveBeenCalled();
    expect(onOpenTasks).not.toHaveBeenCalled();
  });

  it("schedules a cron task in the device's zone once allowed", async () => {
    const { success } = toasts();
    const { vuri, tasks, onOpenTasks, services } = setUp();
    await runFromAll("Weekly review");
    await waitFor(() => expect(onOpenTasks).toHaveBeenCalledTimes(1));
    expect(services.requireCloudConsent).toHaveBeenCalledTimes(1);
    expect(vuri.createTaskThread).toHaveBeenCalledWith("Weekly review");
    expect(tasks.create).toHaveBeenCalledWith({
      threadId: "thread_1",
      title: "Weekly review",
      instruction: "Do my weekly review: what happened this week, what's still open, and what I should plan for next week.",
      schedule: { kind: "cron", expr: "0 16 * * 5", tz: "Europe/Oslo" },
    });
    expect(success).toHaveBeenCalledWith("Scheduled: Weekly review");
  });

  it.each([
    [false, 0],
    [true, 1],
  ])("drafts a task without a schedule; with consent %s it creates %i", async (consent, created) => {
    const services = fakeServices({ requireCloudConsent: vi.fn(async () => consent) });
    const { vuri, tasks } = setUp({ services });
    await runFromAll("Tell me when…", { "What should I watch for?": "the beta", "How often should I check?": "hourly" });
    expect(services.draftScheduledTask).toHaveBeenCalledWith(
      vuri.settings,
      "Watch for this and notify me only when it becomes true: the beta. Check quietly; say nothing unless it happened. — hourly",
      "lfm3-vl-2b",
    );
    const confirm = await screen.findByRole("dialog", { name: "Schedule this task?" });
    await act(async () => fireEvent.click(within(confirm).getByRole("button", { name: "Schedule" })));
    await waitFor(() => expect(services.requireCloudConsent).toHaveBeenCalledTimes(1));
    expect(vuri.createTaskThread).toHaveBeenCalledTimes(created);
    expect(tasks.create).toHaveBeenCalledTimes(created);
  });
});

describe("sending from the home composer", () => {
  const file = { name: "a.txt" } as unknown as Attachment;
  it.each([
    ["an ordinary message the scheduler takes", false, [], true, 0],
    ["an ordinary message the scheduler leaves", false, [], false, 1],
    ["a private chat", true, [], true, 1],
    ["a message with attachments", false, [file], true, 1],
  ])("%s", async (_name, isPrivate, attachments, handled, sends) => {
    const vuri = fakeVuri({ isPrivate });
    const scheduleFromChat = vi.fn(async () => handled);
    await sendFromHome(vuri, scheduleFromChat, "remind me at 5", attachments);
    expect(scheduleFromChat).toHaveBeenCalledTimes(isPrivate || attachments.length > 0 ? 0 : 1);
    expect(vuri.send).toHaveBeenCalledTimes(sends);
    if (sends) expect(vuri.send).toHaveBeenCalledWith("remind me at 5", { attachments });
  });

  it("starts the turn in the same task when the scheduler answers at once", () => {
    const vuri = fakeVuri({ isPrivate: false });
    void sendFromHome(vuri, () => false, "hello", []);
    expect(vuri.send).toHaveBeenCalledWith("hello", { attachments: [] });
  });
});

describe("ShortcutIcon", () => {
  it("draws every record's icon by its key and a sparkle for any other key", () => {
    const keys = ["audio-lines", "bell", "calendar-clock", "image", "inbox", "line-chart", "link", "map", "messages-square", "notebook-pen", "presentation", "radar", "reply", "scale", "sunrise", "telescope", "no-such-icon"];
    const { container } = render(<>{keys.map((key) => <ShortcutIcon key={key} icon={key} />)}</>);
    const drawn = [...container.querySelectorAll("svg")].map((svg) => svg.getAttribute("data-icon"));
    expect(drawn).toEqual([...keys.slice(0, -1), "sparkles"]);
    expect(Object.keys(SHORTCUT_ICONS).sort()).toEqual(keys.slice(0, -1));
  });
});
