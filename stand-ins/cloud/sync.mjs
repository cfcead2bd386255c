// The relay of encrypted sync operations. Each pushed operation is stored as it came (payloads and auth are
// opaque texts) under the account's next sequence number, in commit order. A pull answers the operations
// after the cursor, leaving out those of the excluded device *before* taking the page, so a page is never
// short because of excluded operations. The answered cursor never goes down and never passes an
// operation that was left unanswered: it is the sequence of the last operation returned when the page is
// full, and the account's head otherwise (everything up to the head was returned or excluded).

import { checkList } from "./args.mjs";
import { CloudError } from "./state.mjs";

export const MAX_PULL = 200;

const OP_SHAPE = {
  id: "string",
  table: "string",
  rowId: "string",
  kind: ["put", "del"],
  rev: "integer",
  payloads: "string|null",
  auth: "string|null",
  ts: "number",
};

export const syncFunctions = {
  "sync:push": {
    kind: "mutation",
    args: { deviceId: "string", ops: "array" },
    run({ state, account, args }) {
      if (!args.deviceId) throw new CloudError("sync:push: deviceId must not be empty");
      const problem = checkList(args.ops, OP_SHAPE, "sync:push: ops");
      if (problem) throw new CloudError(problem);
      const { maxOps, maxBytes } = state.pushCap;
      if (maxOps !== null && args.ops.length > maxOps) {
        throw new CloudError(`push too large: ${args.ops.length} operations, at most ${maxOps} are accepted`);
      }
      const bytes = Buffer.byteLength(JSON.stringify(args.ops));
      if (maxBytes !== null && bytes > maxBytes) throw new CloudError(`push too large: ${bytes} bytes, at most ${maxBytes} are accepted`);
      for (const op of args.ops) {
        account.seq += 1;
        account.ops.push({ seq: account.seq, deviceId: args.deviceId, ...op });
      }
      return null;
    },
  },
  "sync:pull": {
    kind: "query",
    args: { since: "integer", excludeDeviceId: "string", limit: "integer" },
    run({ account, args }) {
      if (args.since < 0) throw new CloudError("sync:pull: since must not be negative");
      if (args.limit < 1 || args.limit > MAX_PULL) throw new CloudError(`sync:pull: limit must be between 1 and ${MAX_PULL}`);
      const page = [];
      for (const op of account.ops) {
        if (op.seq <= args.since) continue;
        if (args.excludeDeviceId !== "" && op.deviceId === args.excludeDeviceId) continue;
        page.push(op);
        if (page.length === args.limit) break;
      }
      const cursor = page.length === args.limit ? page[page.length - 1].seq : Math.max(args.since, account.seq);
      const ops = page.map(({ id, deviceId, table, rowId, kind, rev, payloads, auth, ts }) => ({ id, deviceId, table, rowId, kind, rev, payloads, auth, ts }));
      return { cursor, ops };
    },
  },
  "sync:head": {
    kind: "query",
    args: {},
    run: ({ account }) => account.seq,
  },
};
