// The user's online apps, linked to the cloud account: the six the application offers, the connections and
// waiting actions the backend lists, and the operations on them. Nothing here is stored on the device;
// every value comes from the backend at the next refresh.

import { useEffect, useState, useSyncExternalStore } from "react";
import { openExternal as openInBrowser } from "@/bridge/open-external";
import { useAccount } from "@/sync/account-context";
import { cloudBaseUrl } from "./executors";

export { cloudBaseUrl } from "./executors";

export interface ConnectorEntry {
  id: string;
  name: string;
  blurb: string;
}

export const CONNECTOR_CATALOG: readonly ConnectorEntry[] = [
  { id: "gmail", name: "Gmail", blurb: "Read and search email, and draft or send replies. Sending always asks first." },
  { id: "google-calendar", name: "Google Calendar", blurb: "See your schedule and add events." },
  { id: "outlook", name: "Outlook", blurb: "Search email, draft replies and read your calendar. Sending always asks first." },
  { id: "slack", name: "Slack", blurb: "Catch up on mentions and threads." },
  { id: "notion", name: "Notion", blurb: "Search and create pages." },
  { id: "google-drive", name: "Google Drive", blurb: "Find files and read documents." },
];

export interface ConnectedApp {
  app: string;
  connectionId: string;
}

export interface ConnectorApproval {
  id: string;
  tool: string;
  input: unknown;
  source: "chat" | "task";
  summary: string;
}

export type ConnectorChoice = "allow-once" | "always-allow" | "deny";

export interface ConnectorsState {
  apps: ConnectedApp[];
  pending: ConnectorApproval[];
  loading: boolean;
  error: string | null;
  ready: boolean;
  decide(approvalId: string, choice: ConnectorChoice): Promise<boolean>;
  connect(app: string): Promise<void>;
  disconnect(connectionId: string): Promise<void>;
  refresh(): Promise<void>;
}

export interface ConnectorSettings {
  cloudUrl: string;
  cloudToken: string;
}

export interface ConnectorAccount {
  enabled: boolean;
  signedIn: boolean;
  getToken(): Promise<string | null>;
}

/** Where the store listens for the user coming back (the focus and visibility refreshes). */
export interface ConnectorsEnvironment {
  window: Pick<Window, "addEventListener" | "removeEventListener">;
  document: Pick<Document, "addEventListener" | "removeEventListener" | "visibilityState">;
}

export interface ConnectorsDeps {
  fetch?: typeof fetch;
  openExternal?: (url: string) => Promise<void>;
  environment?: ConnectorsEnvironment;
}

export const isConnectorsReady = (settings: ConnectorSettings, account: ConnectorAccount): boolean =>
  settings.cloudUrl !== "" && (!account.enabled || account.signedIn);

type Data = Pick<ConnectorsState, "apps" | "pending" | "loading" | "error" | "ready">;

/** The connectors store without React: the hook below wraps one for the app shell. */
export class ConnectorsStore {
  private data: Data;
  private snapshot: ConnectorsState;
  private readonly listeners = new Set<() => void>();
  private readonly detach: () => void;

  constructor(
    private settings: ConnectorSettings,
    private account: ConnectorAccount,
    private readonly deps: ConnectorsDeps = {},
  ) {
    this.data = { apps: [], pending: [], loading: false, error: null, ready: isConnectorsReady(settings, account) };
    this.snapshot = this.makeSnapshot();
    const environment = deps.environment ?? (typeof window === "undefined" ? undefined : { window, document });
    if (!environment) {
      this.detach = () => {};
    } else {
      // Focus and visibility often fire together; each refresh only while the page is visible.
      const onReturn = () => {
        if (environment.document.visibilityState === "visible") void this.refresh();
      };
      environment.window.addEventListener("focus", onReturn);
      environment.document.addEventListener("visibilitychange", onReturn);
      this.detach = () => {
        environment.window.removeEventListener("focus", onReturn);
        environment.document.removeEventListener("visibilitychange", onReturn);
      };
    }
    void this.refresh();
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getState = (): ConnectorsState => this.snapshot;

  /** New settings or account state: a refresh follows, as the user may just have signed in. */
  update(settings: ConnectorSettings, account: ConnectorAccount): void {
    const same =
      settings.cloudUrl === this.settings.cloudUrl &&
      settings.cloudToken === this.settings.cloudToken &&
      account === this.account &&
      account.signedIn === this.account.signedIn;
    if (same) return;
    this.settings = settings;
    this.account = account;
    this.set({ ready: isConnectorsReady(settings, account) });
    void this.refresh();
  }

  dispose(): void {
    this.detach();
    this.listeners.clear();
  }

  refresh = async (): Promise<void> => {
    if (!isConnectorsReady(this.settings, this.account)) return;
    this.set({ loading: true });
    try {
      const listed = await this.route<{ apps?: unknown }>("list", {});
      this.set({ apps: Array.isArray(listed.apps) ? (listed.apps as ConnectedApp[]) : [] });
      const waiting = await this.route<{ approvals?: unknown }>("approvals", {});
      this.set({ pending: Array.isArray(waiting.approvals) ? (waiting.approvals as ConnectorApproval[]) : [], error: null });
    } catch (error) {
      this.set({ error: error instanceof Error ? error.message : String(error) });
    } finally {
      this.set({ loading: false });
    }
  };

  connect = async (app: string): Promise<void> => {
    const { url } = await this.route<{ url?: unknown }>("link", { app });
    if (typeof url !== "string" || url === "") throw new Error("The cloud gave no address to connect with.");
    await (this.deps.openExternal ?? openInBrowser)(url);
  };

  disconnect = async (connectionId: string): Promise<void> => {
    await this.route("disconnect", { connectionId });
    await this.refresh();
  };

  decide = async (approvalId: string, choice: ConnectorChoice): Promise<boolean> => {
    const answer = await this.route<{ ran?: unknown }>("decide", { approvalId, choice });
    await this.refresh();
    return answer.ran === true;
  };

  private async route<T>(name: string, body: object): Promise<T> {
    const token = (await this.account.getToken().catch(() => null)) || this.settings.cloudToken;
    const response = await (this.deps.fetch ?? fetch)(`${cloudBaseUrl(this.settings)}/connectors/${name}`, {
      method: "POST",
      headers: { "content-type": "application/json", authorization: `Bearer ${token}` },
      body: JSON.stringify(body),
    });
    let answer: Record<string, unknown> = {};
    try {
      const parsed: unknown = await response.json();
      if (parsed !== null && typeof parsed === "object") answer = parsed as Record<string, unknown>;
    } catch {
      // An unreadable answer counts as an empty one.
    }
    if (!response.ok) throw new Error(typeof answer.error === "string" && answer.error !== "" ? answer.error : `HTTP ${response.status}`);
    return answer as T;
  }

  private set(change: Partial<Data>): void {
    this.data = { ...this.data, ...change };
    this.snapshot = this.makeSnapshot();
    for (const listener of [...this.listeners]) listener();
  }

  private makeSnapshot(): ConnectorsState {
    return { ...this.data, decide: this.decide, connect: this.connect, disconnect: this.disconnect, refresh: this.refresh };
  }
}

/** The app shell's one connectors store, refreshed when the settings or the account change. */
export function useConnectors(settings: ConnectorSettings, given?: ConnectorAccount, deps?: ConnectorsDeps): ConnectorsState {
  const signedIn = useAccount();
  const account = given ?? signedIn;
  const [store, setStore] = useState<ConnectorsStore | null>(null);
  useEffect(() => {
    const made = new ConnectorsStore(settings, account, deps);
    setStore(made);
    return () => made.dispose();
    // One store for the shell's lifetime; changed inputs reach it through update below.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  const { cloudUrl, cloudToken } = settings;
  useEffect(() => {
    store?.update({ cloudUrl, cloudToken }, account);
  }, [store, cloudUrl, cloudToken, account]);
  const subscribe = store ? store.subscribe : noSubscribe;
  return useSyncExternalStore(subscribe, () => store?.getState() ?? idle(settings, account));
}

const noSubscribe = () => () => {};
const IDLE_OPERATIONS = {
  decide: async () => false,
  connect: async () => {},
  disconnect: async () => {},
  refresh: async () => {},
};
let idleState: ConnectorsState | null = null;
function idle(settings: ConnectorSettings, account: ConnectorAccount): ConnectorsState {
  const ready = isConnectorsReady(settings, account);
  if (!idleState || idleState.ready !== ready) idleState = { apps: [], pending: [], loading: false, error: null, ready, ...IDLE_OPERATIONS };
  return idleState;
}
