// What feedback and sharing send to the cloud backend and what they need of it: the request shapes, the
// backend functions, and the title and address of a shared page.

import { cutUnits } from "@/records/text-cut";
import { cloudBase } from "@/engine/tools/request-match-probe";

export const APP_VERSION = "0.1.0";
export const SHARE_TITLE_MAX = 80;
export const SHARE_UNTITLED = "Shared conversation";
export const NO_CHAT_OPEN = "No chat open.";
export const MESSAGE_NOT_FOUND = "Message not found.";
export const CHAT_NOT_FOUND = "Chat not found.";

/** The backend functions feedback and sharing use; the page's backend client is one. */
export interface FeedbackBackend {
  query<T = unknown>(name: string, args?: Record<string, unknown>): Promise<T>;
  mutation<T = unknown>(name: string, args?: Record<string, unknown>): Promise<T>;
}

/** The account's backend client as `useCloudClient` gives it. */
export interface CloudClientLink {
  ready: boolean;
  client(): Promise<FeedbackBackend>;
}

export interface FeedbackRequest {
  scope: "message" | "session";
  rating: string;
  msgId?: string;
  category?: string;
  comment?: string;
  includeConversation?: boolean;
}

export interface FeedbackReport {
  kind: string;
  message: string;
  contactOk: boolean;
}

export interface ShareSummary {
  token: string;
  title: string;
  createdAt: number;
  [more: string]: unknown;
}

export const NO_CLOUD_CLIENT: CloudClientLink = {
  ready: false,
  client: async () => {
    throw new Error("Sign in first.");
  },
};

/** The title of a shared page: white space runs as one space, at most 80 characters, never empty. */
export function shareTitle(title: string): string {
  const cut = cutUnits(title.replace(/\s+/g, " "), SHARE_TITLE_MAX).trim();
  return cut === "" ? SHARE_UNTITLED : cut;
}

/** The address of a shared page: the cloud's base address, "/s/" and the token. */
export function shareLink(cloudUrl: string, token: string): string {
  return `${cloudBase(cloudUrl).replace(/\/$/, "")}/s/${encodeURIComponent(token)}`;
}
