// 10,000 putRow upserts of the sync store through the SQL plugin in the app's web view, each its own call
// and transaction as the sync store sends them, beside a C loop of the same prepared upserts on a
// connection opened with the same pragmas (bench/peer/sql_upserts.c), in one run. Both sides write fresh
// databases in the same folder (the system's temporary folder: set TMPDIR to measure another file system);
// each side runs three times and the median counts. Prints the rates and
// the ratio (ours / the C loop's). Nothing fails here.
//
//   bench/sql         (starts a virtual display for the web view when none is set)

import { spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { SYNC_SCHEMA, SYNC_STATEMENTS } from "../web/sync/sync-store";
import { buildDir, runInWebView } from "./in-web-view";

// A smoke run (MORVO_BENCH_SMOKE) only shows that both sides still run.
const SMOKE = Boolean(process.env.MORVO_BENCH_SMOKE);
const COUNT = SMOKE ? 500 : 10_000;
const RUNS = SMOKE ? 1 : 3;
const TARGET = 0.25;

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

/** The page's loop: one awaited plugin call per upsert, timed inside the page. */
const pageLoop = `async (shell, setup) => {
  const times = [];
  for (let run = 0; run < setup.runs; run++) {
    const db = "sqlite:bench-" + run + ".db";
    await shell.invoke("plugin:sql|load", { db });
    await shell.invoke("plugin:sql|execute", { db, query: setup.schema, values: [] });
    const start = performance.now();
    for (let i = 0; i < setup.count; i++) {
      await shell.invoke("plugin:sql|execute", {
        db,
        query: setup.putRow,
        values: ["t" + (i % 2000), JSON.stringify({ dev: "record " + i }), i, "bench", 0, 1700000000000 + i],
      });
    }
    times.push((performance.now() - start) * 1000);
    await shell.invoke("plugin:sql|close", { db });
  }
  return times;
}`;

function inWebView(work: string): Promise<number[]> {
  const setup = { runs: RUNS, count: COUNT, schema: SYNC_SCHEMA[0], putRow: SYNC_STATEMENTS.putRow("threads") };
  return runInWebView<number[]>("", `(${pageLoop})(window.__MORVO_INTERNALS__, ${JSON.stringify(setup)})`, work);
}

function cLoop(work: string): number[] {
  const times: number[] = [];
  for (let run = 0; run < RUNS; run++) {
    const done = spawnSync(join(buildDir, "morvo-sql-peer"), [join(work, `peer-${run}.db`), String(COUNT)], { encoding: "utf8" });
    if (done.status !== 0) throw new Error(`the C loop failed: ${done.stderr}`);
    times.push(Number(done.stdout.trim()));
  }
  return times;
}

for (const program of ["morvo-ai-desktop", "morvo-sql-peer"]) {
  if (!existsSync(join(buildDir, program))) throw new Error(`${program} is missing: run scripts/build first`);
}
const work = mkdtempSync(join(tmpdir(), "morvo-bench-sql-"));
try {
  const peerTimes = cLoop(work);
  const ourTimes = await inWebView(work);
  const perSecond = (us: number) => (COUNT / us) * 1e6;
  const peerRate = perSecond(median(peerTimes));
  const ourRate = perSecond(median(ourTimes));
  const ratio = ourRate / peerRate;
  console.log(`${COUNT} upserts, one call and transaction each, median of ${RUNS} runs, databases in ${tmpdir()}`);
  console.log(`C loop (prepared, same pragmas)  ${peerRate.toFixed(0)} upserts/s`);
  console.log(`plugin:sql from the web view     ${ourRate.toFixed(0)} upserts/s`);
  console.log(`ratio ${ratio.toFixed(2)}× (target ≥ ${TARGET}×: ${ratio >= TARGET ? "met" : "missed"})`);
} finally {
  rmSync(work, { recursive: true, force: true });
}
