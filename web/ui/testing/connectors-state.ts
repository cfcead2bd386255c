// A connectors state for screen tests: ready, nothing connected, every operation a spy.
import { vi } from "vitest";
import type { ConnectorsState } from "@/engine/tools/connectors";

export function fakeConnectorsState(over: Partial<ConnectorsState> = {}): ConnectorsState {
  return {
    apps: [],
    pending: [],
    loading: false,
    error: null,
    ready: true,
    decide: vi.fn(async () => true),
    connect: vi.fn(async () => {}),
    disconnect: vi.fn(async () => {}),
    refresh: vi.fn(async () => {}),
    ...over,
  };
}
