// The SQL plugin in the real window: the sync store's statements through the page's bridge, the grants
// in front of it, order under load, rows kept across a restart, and a picture stored by the page's blob
// store read back after a restart.
import { join } from "node:path";
import { callsOf, expectAnswers, SQL_AFTER_RESTART, SQL_SESSION, type SqlCall } from "../../../web/bridge/testing/sql-scenario";
import { repo, runInPage, sandbox } from "./harness";
import { bundleForPage } from "./pages/bundle";

// Runs the calls one after another inside the page and reports every outcome, rejections included.
const runCalls = async (report: (value: unknown) => Promise<void>, _host: unknown, calls: SqlCall[]) => {
  const shell = (window as any).__MORVO_INTERNALS__;
  const outcomes = [];
  for (const call of calls) {
    try {
      outcomes.push({ value: await shell.invoke(call.cmd, call.args) });
    } catch (error) {
      outcomes.push({ error: String(error) });
    }
  }
  await report(outcomes);
};

describe("SQL plugin in the window", () => {
  it("runs the sync store's statements, refuses what it cannot run, and keeps the rows across a restart", async () => {
    const box = sandbox();
    const first = await runInPage(box, runCalls, { data: callsOf(SQL_SESSION) });
    expect(first.code, first.stderr).toBe(0);
    expectAnswers(SQL_SESSION, first.reports[0] as never);

    const second = await runInPage(box, runCalls, { data: callsOf(SQL_AFTER_RESTART) });
    expectAnswers(SQL_AFTER_RESTART, second.reports[0] as never);
  });

  it("admits only the granted command names and answers 200 calls in flight in order", async () => {
    const box = sandbox();
    const launch = await runInPage(box, async (report) => {
      const shell = (window as any).__MORVO_INTERNALS__;
      const upper = await shell.invoke("plugin:sql|LOAD", { db: "sqlite:x.db" }).catch((error: unknown) => error);
      await shell.invoke("plugin:sql|load", { db: "sqlite:order.db" });
      const run = (query: string, values: unknown[]) => shell.invoke("plugin:sql|execute", { db: "sqlite:order.db", query, values });
      await run("CREATE TABLE n (v INTEGER NOT NULL)", []);
      const settled: number[] = [];
      const answers = await Promise.all(
        Array.from({ length: 200 }, (_, i) =>
          (i % 2
            ? run("INSERT INTO n (v) VALUES ($1)", [i])
            : shell.invoke("plugin:sql|select", { db: "sqlite:order.db", query: "SELECT count(*) AS c FROM n", values: [] })
          ).then((value: unknown) => {
            settled.push(i);
            return value;
          }),
        ),
      );
      await report({ upper, settled, counts: answers.filter((_, i) => i % 2 === 0) });
    });
    expect(launch.code, launch.stderr).toBe(0);
    expect(launch.reports).toEqual([
      {
        upper: "Command plugin:sql|LOAD not allowed by ACL",
        settled: Array.from({ length: 200 }, (_, i) => i),
        counts: Array.from({ length: 100 }, (_, i) => [{ c: i }]),
      },
    ]);
  });

  it("reads a stored picture back from the blob store after a restart", async () => {
    const box = sandbox();
    const code = await bundleForPage(join(repo, "web/engine/images/blob-store.ts"), "morvoBlobs");
    const withBlobStore = async (report: (value: unknown) => Promise<void>, _host: unknown, data: { code: string; id?: string }) => {
      (0, eval)(data.code);
      const blobs = (window as any).morvoBlobs;
      if (data.id === undefined) {
        await report({ id: await blobs.putBlob("data:image/png;base64,iVBORw0KGgo=") });
      } else {
        await report({ read: await blobs.getBlob(data.id), missing: (await blobs.getBlob("blob_none")) ?? null });
      }
    };
    const first = await runInPage(box, withBlobStore, { data: { code } });
    expect(first.code, first.stderr).toBe(0);
    const { id } = first.reports[0] as { id: string };
    expect(id).toMatch(/^blob_[0-9a-f]{16}$/);

    const second = await runInPage(box, withBlobStore, { data: { code, id } });
    expect(second.reports).toEqual([{ read: "data:image/png;base64,iVBORw0KGgo=", missing: null }]);
  });
});
