// Feedback, reports and shared pages. Shared pages are readable by anyone with the link at
// /s/<token> until the owner revokes them.

import { CloudError, randomToken } from "./state.mjs";

const MAX_SHARED_MESSAGES = 1000;

export const sharingFunctions = {
  "feedback:submit": {
    kind: "mutation",
    args: {
      scope: ["message", "session"],
      rating: "string",
      category: "string?",
      comment: "string?",
      modelId: "string",
      label: "string?",
      conversation: "string?",
      appVersion: "string",
    },
    run({ account, args, now }) {
      account.feedback.push({ ...args, at: now });
      return null;
    },
  },
  "feedback:report": {
    kind: "mutation",
    args: { kind: "string", message: "string", contactOk: "boolean", platform: "string", appVersion: "string" },
    run({ account, args, now }) {
      if (!args.message.trim()) throw new CloudError("feedback:report: the message must not be empty");
      account.reports.push({ ...args, at: now });
      return null;
    },
  },
  "shares:create": {
    kind: "mutation",
    args: { title: "string", messages: "array" },
    run({ state, account, args, now }) {
      if (args.messages.length > MAX_SHARED_MESSAGES) throw new CloudError("shares:create: too many messages");
      for (const [i, message] of args.messages.entries()) {
        if (message === null || typeof message !== "object" || typeof message.text !== "string" || !["user", "assistant"].includes(message.role)) {
          throw new CloudError(`shares:create: messages[${i}] needs a role "user" or "assistant" and a text`);
        }
      }
      const share = { token: randomToken(), title: args.title, messages: args.messages, createdAt: now };
      account.shares.push(share);
      state.sharesByToken.set(share.token, { userId: account.userId, share });
      return { token: share.token };
    },
  },
  "shares:listMine": {
    kind: "query",
    args: {},
    run: ({ account }) => [...account.shares].reverse().map(({ token, title, createdAt, messages }) => ({ token, title, createdAt, messageCount: messages.length })),
  },
  "shares:revoke": {
    kind: "mutation",
    args: { token: "string" },
    run({ state, account, args }) {
      const index = account.shares.findIndex((s) => s.token === args.token);
      if (index === -1) throw new CloudError("share not found");
      account.shares.splice(index, 1);
      state.sharesByToken.delete(args.token);
      return null;
    },
  },
};

export function escapeHtml(text) {
  return String(text).replace(/[&<>"']/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" })[c]);
}

/** The public page of a share, or null when the token is unknown or revoked. */
export function sharedPage(state, token) {
  const entry = state.sharesByToken.get(token);
  if (!entry) return null;
  const { share } = entry;
  const body = share.messages
    .map((m) => `<section class="${m.role}"><h2>${m.role === "user" ? "Question" : "Answer"}</h2><p>${escapeHtml(m.text).replace(/\n/g, "<br>")}</p></section>`)
    .join("\n");
  return `<!doctype html><html lang="en"><head><meta charset="utf-8"><title>${escapeHtml(share.title)}</title></head><body><h1>${escapeHtml(share.title)}</h1>\n${body}\n</body></html>`;
}
